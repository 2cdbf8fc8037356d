#pragma once
/// TBitmap: a raster picture in one of the platform's pixel formats, with the canvas
/// operations the programs rely on.
///
/// Shared rules:
///  - Row 0 is the top row. Rows are stored top-down in one block; each row starts on a
///    4-byte boundary (`RowBytes()`), as a Windows DIB row does. `ScanLine(y)` gives row y.
///  - A bitmap of width 0 or height 0 is empty and holds no pixels.
///  - A newly sized bitmap is all white. Changing the size keeps the overlapping top-left
///    area and fills new area white.
///  - The default ("display") format `pfDevice` stores 32 bits per pixel, bytes blue,
///    green, red, 0 — the format of a 32-bit display. It is what a bitmap has until its
///    format is set, and it is written to BMP files as a 32-bit bitmap.
///  - Colours are TColor values $00BBGGRR. Reading outside the bitmap gives -1 (invalid
///    colour); writing -1 stores black; writing outside changes nothing. Paletted formats
///    store the nearest palette colour.
///  - Copies are independent (value semantics); `Assign` is the copy assignment.
///  - At most `kMaxPixels` pixels; larger sizes raise OutOfMemoryError.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphic.h"
#include "platform/limits.h"

namespace platform {

using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clInvalid = -1;

constexpr TColor RGB(int r, int g, int b) { return TColor(unsigned(r) | (unsigned(g) << 8) | (unsigned(b) << 16)); }
constexpr int GetRValue(TColor c) { return int(unsigned(c) & 0xFF); }
constexpr int GetGValue(TColor c) { return int((unsigned(c) >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return int((unsigned(c) >> 16) & 0xFF); }

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

/// "pfDevice", "pf1bit", … "pf32bit".
std::string_view PixelFormatName(TPixelFormat pf);
/// Bits per stored pixel: 1, 4, 8, 16 (pf15bit and pf16bit), 24, 32 (pf32bit, pfDevice).
int BitsPerPixel(TPixelFormat pf);
bool IsPaletted(TPixelFormat pf);

/// Expands a 5- or 6-bit channel to 8 bits: v × 255 / max rounded to nearest (0 → 0,
/// max → 255), the rule of the reference renderings of 16-bit BMP files. Truncating the
/// result back (>> 3, >> 2) gives v again.
constexpr std::uint8_t Expand5(unsigned v) { return std::uint8_t((v * 255 + 15) / 31); }
constexpr std::uint8_t Expand6(unsigned v) { return std::uint8_t((v * 255 + 31) / 63); }

struct TRGBQuad {
  std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

namespace detail {
// Pixel memory is not cleared on allocation: whoever allocates a block writes all of it at
// once (white for a new picture, the source's rows for a copy, the caller's rows after
// Resize with NewPixels::Unset).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PixelStore = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;
}  // namespace detail

class TBitmap final : public TGraphic {
 public:
  static constexpr std::int64_t kMaxPixels = platform::kMaxPixels;  // platform/limits.h

  TBitmap() = default;
  /// A white bitmap of the given size and format.
  TBitmap(int width, int height, TPixelFormat pf = TPixelFormat::pfDevice);
  /// A bitmap of the given size and format whose pixels are NOT set: for a caller that
  /// writes every pixel itself before the bitmap is read, drawn or saved, so that the
  /// block is not first filled with white for nothing. Row padding (and the bits past the
  /// last pixel of a row) is zeroed; a paletted format gets its default palette. The
  /// block's memory is faulted in on several threads.
  static TBitmap ForOverwrite(int width, int height, TPixelFormat pf);
  /// Copies share their rows among threads on large pictures; assigning to a bitmap of
  /// the same block size reuses its memory.
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  TBitmap(TBitmap&&) noexcept = default;
  TBitmap& operator=(TBitmap&&) noexcept = default;
  ~TBitmap() override = default;

  GraphicKind Kind() const override { return GraphicKind::Bitmap; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }
  Raster Render() const override;

  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  /// Keeps the overlapping top-left area; new area is white. Negative sizes count as 0.
  void SetSize(int width, int height);
  /// Gives the bitmap a new size whose pixels are NOT kept or set, for a caller that then
  /// writes every pixel itself (as ForOverwrite); the memory the bitmap has is reused when
  /// it is large enough. Row padding is zeroed. On an error the bitmap is unchanged.
  void SetSizeForOverwrite(int width, int height);

  TPixelFormat PixelFormat() const { return format_; }
  /// Converts the pixels in place, keeping every colour (to paletted formats: the nearest
  /// palette colour of that format's default palette).
  void SetPixelFormat(TPixelFormat pf);

  /// The colour table of a paletted format (2, 16 or 256 entries; an image read from a
  /// file may carry fewer). Empty for the other formats.
  const std::vector<TRGBQuad>& Palette() const { return palette_; }
  /// Replaces the colour table; indexes already stored keep their numbers.
  void SetPalette(std::vector<TRGBQuad> palette);

  /// Bytes per stored row, a multiple of 4.
  std::size_t RowBytes() const { return row_bytes_; }
  /// Row y (0 = top). Raises InvalidGraphicOperation ("Scan line index out of range")
  /// when y < 0 or y >= Height().
  std::uint8_t* ScanLine(int y);
  const std::uint8_t* ScanLine(int y) const;
  /// The whole pixel block (Height() rows of RowBytes()), top row first.
  std::uint8_t* Bits() { return data_.data(); }
  const std::uint8_t* Bits() const { return data_.data(); }

  /// Canvas pixel read: $00BBGGRR, or -1 outside the bitmap.
  TColor GetPixel(int x, int y) const {
    if (unsigned(x) >= unsigned(width_) || unsigned(y) >= unsigned(height_)) return clInvalid;
    const std::uint8_t* p = data_.data() + std::size_t(y) * row_bytes_;
    switch (format_) {
      case TPixelFormat::pf24bit:
        p += std::size_t(x) * 3;
        return TColor(p[2] | (p[1] << 8) | (p[0] << 16));
      case TPixelFormat::pf32bit:
      case TPixelFormat::pfDevice:
        p += std::size_t(x) * 4;
        return TColor(p[2] | (p[1] << 8) | (p[0] << 16));
      default:
        return GetPixelSlow(x, y);
    }
  }
  /// Canvas pixel write: -1 stores black; outside the bitmap nothing changes.
  void SetPixel(int x, int y, TColor c) {
    if (unsigned(x) >= unsigned(width_) || unsigned(y) >= unsigned(height_)) return;
    if (c == clInvalid) c = clBlack;
    std::uint8_t* p = data_.data() + std::size_t(y) * row_bytes_;
    switch (format_) {
      case TPixelFormat::pf24bit:
        p += std::size_t(x) * 3;
        p[0] = std::uint8_t(c >> 16);
        p[1] = std::uint8_t(c >> 8);
        p[2] = std::uint8_t(c);
        return;
      case TPixelFormat::pf32bit:
      case TPixelFormat::pfDevice:
        p += std::size_t(x) * 4;
        p[0] = std::uint8_t(c >> 16);
        p[1] = std::uint8_t(c >> 8);
        p[2] = std::uint8_t(c);
        p[3] = 0;
        return;
      default:
        SetPixelSlow(x, y, c);
    }
  }

  /// Fills the rectangle (clipped to the bitmap) with one colour.
  void FillRect(const TRect& r, TColor c);
  /// Draws `src` with its top-left corner at (x, y) at natural size; colours are converted
  /// to this bitmap's format; parts outside this bitmap are cut off.
  void Draw(int x, int y, const TBitmap& src);
  /// Copies the w × h block of `src` at (sx, sy) to (dx, dy), only where it falls inside
  /// `clip` (when given) and inside both bitmaps. Source pixels outside `src` are left
  /// unwritten.
  void BitBlt(int dx, int dy, int w, int h, const TBitmap& src, int sx, int sy, const TRect* clip = nullptr);

  /// Independent copy of `src` (same size, format, palette, pixels).
  void Assign(const TBitmap& src) { *this = src; }

  /// Reads a BMP file (see bmp_codec.h); a file of length 0 gives an empty bitmap.
  void LoadFromFile(const std::filesystem::path& path);
  /// Writes a BMP file in the current format (see bmp_codec.h); empty → 0-byte file.
  void SaveToFile(const std::filesystem::path& path) const;

  /// Whether two bitmaps have the same size and show the same colours at every pixel
  /// (formats may differ).
  bool SameColours(const TBitmap& other) const;

 private:
  enum class NewPixels { White, Unset };
  void Resize(int width, int height, NewPixels fill);
  TColor GetPixelSlow(int x, int y) const;
  void SetPixelSlow(int x, int y, TColor c);
  std::uint8_t NearestIndex(TColor c) const;

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::pfDevice;
  std::size_t row_bytes_ = 0;
  detail::PixelStore data_;
  std::vector<TRGBQuad> palette_;
};

/// The default colour table a bitmap gets when converted to a paletted format:
/// black/white (1-bit), the 16 VGA colours (4-bit), or a 6×6×6 cube with greys (8-bit).
std::vector<TRGBQuad> DefaultPalette(TPixelFormat pf);

/// Rows of a bitmap as pixels of four bytes, blue, green, red and a fourth byte the caller
/// chooses (255 for an opaque colour, 0 as in a 32-bit DIB), whatever the bitmap's format:
/// the one place where stored rows become colours. Indexes past a short colour table read
/// black, as GetPixel gives them. The reader refers to the bitmap, which must outlive it
/// and keep its size and format; one reader may serve several threads.
class BgraRowReader {
 public:
  explicit BgraRowReader(const TBitmap& bmp, std::uint8_t fourth = 255);
  /// Pixels x0 to x1 − 1 of row y, 4 bytes each, into `out`; 0 <= y < Height() and
  /// 0 <= x0 <= x1 <= Width() (not checked).
  void Read(int y, int x0, int x1, std::uint8_t* out) const;

 private:
  const TBitmap* bmp_;
  std::uint8_t fourth_;
  std::uint8_t table_[256][4] = {};  // paletted formats: index → blue, green, red, fourth
};

/// The 32-bit device-independent copy of a bitmap: H rows of exactly W × 4 bytes, the
/// bottom row first, each pixel blue, green, red, 0.
std::vector<std::uint8_t, detail::UninitializedAllocator<std::uint8_t>> GetDIBits32(const TBitmap& bmp);

/// Area-averaging ("halftone") stretch of the `src` rectangle of `source` onto the `dst`
/// rectangle of `target`: each target pixel gets the mean colour of the source area it
/// covers, fractional edges weighted by their share. Target pixels outside the target
/// bitmap are not written; the result is stored in the target's format. A source
/// rectangle of more than TBitmap::kMaxPixels pixels raises OutOfMemoryError.
void StretchBltHalftone(TBitmap& target, const TRect& dst, const TBitmap& source, const TRect& src);

}  // namespace platform
