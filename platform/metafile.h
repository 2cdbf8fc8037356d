#pragma once
/// Windows metafiles: placeable WMF (magic 9AC6CDD7) and EMF. The size comes from the
/// header (placeable WMF: bounding box in units of 1/inch-per-unit, shown at 96 dpi; EMF:
/// the frame in 0.01 mm at 96 dpi, or the bounds in device pixels); the drawing is rendered
/// as a white, correctly sized surface. Bad headers raise InvalidGraphicError.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/graphic.h"

namespace platform {

class TMetafile final : public TGraphic {
 public:
  TMetafile() = default;
  void LoadFromBytes(const std::vector<std::uint8_t>& data);
  void LoadFromFile(const std::filesystem::path& path);
  bool Enhanced() const { return enhanced_; }

  GraphicKind Kind() const override { return GraphicKind::Metafile; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TMetafile>(*this); }
  Raster Render() const override;

 private:
  int width_ = 0;
  int height_ = 0;
  bool enhanced_ = false;
};

}  // namespace platform
