#pragma once
/// Windows metafiles: WMF, placeable (key 9AC6CDD7) or plain (the 18-byte WMF header
/// first), and EMF, told apart by their content. The size comes from the header, in pixels
/// at 96 dpi, each side rounded to nearest (halves away from zero, as Windows' MulDiv):
///  - placeable WMF: the bounding box, `inch` units per inch;
///  - plain WMF: the window its records set before the first that draws, or the extent of
///    what they draw (metafile::PlainWmfFrame), a unit a pixel but in the metric and
///    English map modes;
///  - EMF: the frame (0.01 mm units); when the frame is empty, the bounds (device pixels).
/// The placeable header's checksum and the WMF header are checked; the EMF header's size
/// must fit the file, and a length past the file's end plays the records the file holds.
/// Anything else raises InvalidGraphicError ("Metafile is not valid: …") and leaves the
/// metafile as it was. The size itself is not limited (a drawing may be any size); what is
/// drawn of it is.
///
/// Drawing plays the records (platform/metafile/) onto a white, opaque surface of the size
/// asked for, antialiased: the EMF frame or the WMF's frame fills it, stretched on each
/// axis. Draw at the size the picture is shown in, never larger:
///   metafile.RenderAt(98, 98)                       // a thumbnail
///   metafile.Render()                               // natural size (Width × Height)
///   metafile.RenderPart(w, h, left, top, cols, rows)  // what a viewer shows of w × h
/// A surface above kMaxMetafileSurfacePixels (64 M pixels) raises OutOfMemoryError. Records that
/// do not fit their file end the drawing quietly; what was drawn stays. The bitmaps of the
/// records are read by the one DIB reader (platform/dib.h): uncompressed, RLE4, RLE8, RLE24
/// and bit fields. An EMF that carries EMF+ records is drawn by them
/// (platform/metafile/emfplus_player.h), its GDI records left out but after a GetDC.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphic.h"
#include "platform/probe.h"

namespace platform {

namespace metafile {
class Fonts;  // platform/metafile/text.h
/// The fonts of the process's QGuiApplication; null while there is none (a command-line
/// tool that started none, a test without an application).
const Fonts* ApplicationFonts();
}  // namespace metafile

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
  /// The drawing at its natural size, its text drawn with metafile::ApplicationFonts()
  /// (the graphic's common interface takes no fonts).
  Raster Render() const override;
  /// The whole drawing scaled to `width` × `height` pixels (empty raster for sizes ≤ 0 or
  /// an empty metafile). Text is drawn with `fonts` (metafile::ApplicationFonts() in a
  /// program that has a QGuiApplication); without them it is left out.
  Raster RenderAt(int width, int height, const metafile::Fonts* fonts = nullptr) const {
    return RenderPart(width, height, 0, 0, width, height, fonts);
  }
  /// Of the drawing scaled to `width` × `height`, the `cols` × `rows` pixels from (left,
  /// top), cut to the drawing.
  Raster RenderPart(int width, int height, int left, int top, int cols, int rows,
                    const metafile::Fonts* fonts = nullptr) const;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> data_;  // the file, shared by copies
  int width_ = 0;
  int height_ = 0;
  bool enhanced_ = false;
};

/// What drawing a metafile of `file_size` bytes onto a `width` × `height` surface takes,
/// from `head`, its first bytes (kProbeHeadBytes, or the whole file when shorter), read by
/// the loader's own header reader and the players' own record walk. Decodes: the header's
/// natural size, and the memory of the file (read whole), the surface (and the raster
/// copied from it) and the bitmaps the records hold at once (pattern brushes stay in the
/// object table; each bitmap as the DIB reader's header gives its decoded size), counted
/// up to what the work budget lets be decoded. When the records run on past the head, the
/// rest is charged the bitmaps the remaining budget allows. Refused: a header the loader
/// refuses, a file past kMaxFileBytes, or a surface past kMaxMetafileSurfacePixels.
/// Unknown: the header does not lie in the head.
DecodeProbe ProbeMetafile(std::span<const std::uint8_t> head, std::uint64_t file_size, int width, int height);

}  // namespace platform
