#pragma once
/// Windows icons (ICO): BMP-in-ICO entries with an AND mask at 1/4/8/24/32 bits, and PNG
/// entries. The entry shown is the largest (then deepest) one, judged by the entries' own
/// headers, not the directory's size bytes. Every directory entry must lie inside the file
/// and every BMP entry hold the colour table, pixels and AND mask its header announces (a
/// 32-bit entry may go without the mask); sides above kMaxIconSide (platform/limits.h) are refused. Malformed
/// or oversized icons raise InvalidGraphicError ("Icon image is not valid: …") before any
/// large allocation. PNG entries are decoded by QtGui's PNG reader.
///
/// Transparency: a pixel whose AND-mask bit is set has alpha 0, the others 255; a 32-bit
/// entry uses its alpha bytes instead, unless they are all zero (an old-style entry).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/graphic.h"
#include "platform/limits.h"

namespace platform {

class TIcon final : public TGraphic {
 public:
  TIcon() = default;
  /// Replaces the icon only when the whole icon reads.
  void LoadFromBytes(const std::vector<std::uint8_t>& data);
  /// FileOpenError when the file cannot be read, then as LoadFromBytes.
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
