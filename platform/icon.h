#pragma once
/// Windows icons (ICO): BMP-in-ICO entries with an AND mask at 1/4/8/24/32 bits, and PNG
/// entries. The entry shown is the largest (then deepest) one. Malformed or oversized
/// icons raise InvalidGraphicError before any large allocation.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/graphic.h"

namespace platform {

class TIcon final : public TGraphic {
 public:
  TIcon() = default;
  void LoadFromBytes(const std::vector<std::uint8_t>& data);
  void LoadFromFile(const std::filesystem::path& path);

  GraphicKind Kind() const override { return GraphicKind::Icon; }
  int Width() const override { return image_.width; }
  int Height() const override { return image_.height; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TIcon>(*this); }
  /// The chosen entry with its transparency (mask or alpha) in the alpha byte.
  Raster Render() const override { return image_; }

 private:
  Raster image_;
};

}  // namespace platform
