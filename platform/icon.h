#pragma once
/// Windows icons (ICO): BMP-in-ICO entries with an AND mask at 1/4/8/24/32 bits, and PNG
/// entries. The entry shown is the largest (then deepest) one, judged by the entries' own
/// headers, not the directory's size bytes. Every directory entry must lie inside the file
/// and every BMP entry hold the colour table, pixels and AND mask its header announces (a
/// 32-bit entry may go without the mask); sides above kMaxIconSide (platform/limits.h) are refused. Malformed
/// or oversized icons raise InvalidGraphicError ("Icon image is not valid: …") before any
/// large allocation. BMP entries are read by the DIB reader (platform/dib.h). PNG entries
/// are decoded by QtGui's PNG reader, handed only the chunks that decide the pixels (the
/// critical ones and tRNS): it would inflate and keep every text chunk.
///
/// Transparency: a pixel whose AND-mask bit is set has alpha 0, the others 255; a 32-bit
/// entry uses its alpha bytes instead, unless they are all zero (an old-style entry).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphic.h"
#include "platform/limits.h"
#include "platform/probe.h"

namespace platform {

/// What TIcon::LoadFromFile will take, from the file's first bytes (`head`, at most
/// kProbeHeadBytes, or the whole file) and its size, read by the loader's own directory
/// and entry readers: the whole file, the chosen entry's decode (a PNG entry's inflated
/// rows and the chunks its reader keeps) and the raster, held at once. Unknown when the
/// directory or an entry's header does not lie within `head`; Refused where the loader
/// refuses the file from those headers. The format is pf32bit (the raster's).
DecodeProbe ProbeIcon(std::span<const std::uint8_t> head, std::uint64_t file_size);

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
