#pragma once
/// Windows metafiles: placeable WMF (key 9AC6CDD7) and EMF, told apart by their content.
/// The size comes from the header, in pixels at 96 dpi, each side rounded to nearest
/// (halves away from zero, as Windows' MulDiv):
///  - placeable WMF: the bounding box, `inch` units per inch;
///  - EMF: the frame (0.01 mm units); when the frame is empty, the bounds (device pixels).
/// The placeable header's checksum and the WMF header after it are checked; the EMF
/// header's size and length must fit the file. Anything else raises InvalidGraphicError
/// ("Metafile is not valid: …") and leaves the metafile as it was. The drawing is not
/// interpreted: Render gives a white, opaque, correctly sized surface (OutOfMemoryError
/// above TBitmap::kMaxPixels).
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
