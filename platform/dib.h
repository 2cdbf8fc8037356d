#pragma once
/// The device-independent bitmap reader: the one place that reads a BITMAPINFO (the info
/// header, its bit masks and colour table) and decodes the pixel rows that go with it, for
/// BMP files (bmp_codec), the BMP entries of icons (icon) and the bitmaps that metafile
/// records carry (metafile/dib).
///
/// Headers: OS/2 1.x core (12 bytes), INFO (40), V2 (52), V3 (56), V4 (108), V5 (124) and
/// OS/2 2.x (16, uncompressed, or 64, uncompressed or RLE24); with
/// `DibOptions::any_header_size` any other size of 40 bytes or more is read as an INFO
/// header whose further fields are ignored. The fields read lie in the header's first 36
/// bytes (and the masks at 40). Uncompressed rows may end right after the last row's pixels,
/// without its padding.
/// Pixels: 1/2/4/8-bit with a colour table, RLE4 and RLE8, 16-bit 555 and BI_BITFIELDS (also
/// BI_ALPHABITFIELDS), 24-bit uncompressed and (OS/2 2.x) RLE24, 32-bit with and without bit
/// fields, bottom-up and top-down.
///
/// The bitmap a decode gives keeps the file's own format where the platform has it:
/// paletted pictures keep their table (2-bit ones become pf4bit, an oversized table is
/// cut to what the bit count can index), 16-bit pictures with the standard masks become
/// pf15bit/pf16bit and with other masks pf24bit, 32-bit pictures pf32bit. Channels of other
/// widths are scaled to 0..255 rounding to nearest. The fourth byte of a 32-bit pixel is 0,
/// or with `keep_alpha` its alpha. Pixels that RLE data skips keep colour index 0 (RLE24:
/// black).
///
/// Where callers differ (a file that must be exact, an icon, a drawing in a metafile), the
/// differences are the options below; the reading itself is the same for all.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/limits.h"

namespace platform {

/// The compression field of an info header. In an OS/2 2.x header 4 is RLE24 (runs of
/// 3-byte pixels), not JPEG.
inline constexpr std::uint32_t kDibRgb = 0, kDibRle8 = 1, kDibRle4 = 2, kDibBitfields = 3, kDibJpeg = 4, kDibPng = 5,
                               kDibAlphaBitfields = 6, kDibOs2Rle24 = 4;

struct DibOptions {
  /// The start of the reason of every InvalidGraphicError the reader raises.
  std::string_view error_prefix = "Bitmap image is not valid: ";
  /// The most pixels a picture may have. The rows as they are held in memory count: a
  /// picture is refused when its bitmap (rows padded to 4 bytes) takes more memory than
  /// `max_pixels` pixels of its format do, so that a picture one pixel wide cannot take
  /// four times the memory of the pixels it has.
  std::int64_t max_pixels = kMaxPixels;
  /// The longest side in pixels; 0 for none beyond `max_pixels`.
  int max_side = 0;
  /// The height field counts the picture and the AND mask below it (icon entries): the
  /// picture is half as high, rounded down, and always bottom-up.
  bool icon_height = false;
  /// Header sizes other than the known ones, 40 bytes or more, are read as INFO headers.
  bool any_header_size = false;
  /// Everything a BMP file must get right, refused otherwise: one plane, densities up to
  /// 1 000 000 pixels per metre, bit masks that are each one run of bits inside the pixel
  /// and do not overlap, masks where the header has room for them, a colour table that
  /// fits before the pixel data and is not missing, and RLE stored bottom-up. Without it
  /// masks are used as they are (a channel of an empty mask is 0) and a declared table
  /// that runs past the bytes given is read as far as it goes (the rest black).
  bool strict = true;
  /// A colour index past the colour table: refused, or black.
  enum class OutsideTable { kRefuse, kBlack } outside_table = OutsideTable::kRefuse;
  /// Pixel data shorter than the picture needs (the last row may go without its padding):
  /// refused, or the rows whose pixels are all there decoded (`DibPixels::rows`) and the
  /// others left as the bitmap was made (white). RLE data that ends early leaves the rest
  /// at index 0 either way when not refused.
  enum class ShortData { kRefuse, kRowsPresent } short_data = ShortData::kRefuse;
  /// 32-bit pixels keep their fourth byte (the alpha of icons and AlphaBlend) instead of 0.
  bool keep_alpha = false;
};

/// What an info header says, checked against the options it was read with.
struct DibInfo {
  int width = 0;
  int height = 0;         ///< always positive; `top_down` tells the row order
  bool top_down = false;  ///< rows stored top row first
  int bits = 0;           ///< bits per pixel as stored: 1, 2, 4, 8, 16, 24 or 32
  std::uint32_t compression = kDibRgb;
  std::uint32_t header_size = 0;
  int planes = 1;
  std::uint32_t image_size = 0;    ///< the header's image size field (0: not given)
  std::uint32_t colours_used = 0;  ///< the header's colours-used field (0: not given)
  /// Red, green, blue and alpha masks of 16- and 32-bit pixels (the defaults where the
  /// header gives none: 555, or 8 bits each with alpha in the fourth byte).
  std::array<std::uint32_t, 4> masks = {0, 0, 0, 0};
  bool has_masks = false;  ///< the masks come from the file
  /// The colour table as far as it was read (paletted pictures only).
  std::vector<TRGBQuad> palette;
  std::size_t table_entries = 0;  ///< the entries the table takes in the BITMAPINFO
  std::size_t entry_bytes = 4;    ///< 3 after a core header, else 4
  /// Where the colour table ends, counted from the start of the info header: in a packed
  /// DIB (and an icon entry) the pixel rows begin here.
  std::uint64_t table_end = 0;
  /// The pixel format of the bitmap that DecodeDib gives.
  TPixelFormat format = TPixelFormat::pf24bit;

  /// An OS/2 2.x header (16 or 64 bytes), whose compression 4 is RLE24.
  bool IsOs2() const { return header_size == 16 || header_size == 64; }
  bool IsRle24() const { return compression == kDibOs2Rle24 && IsOs2(); }
  bool IsRle() const { return compression == kDibRle8 || compression == kDibRle4 || IsRle24(); }
  /// The bytes of one stored row, padded to 4 bytes.
  std::uint64_t RowBytes() const;
  /// The least uncompressed data must hold: every row, the last one without its padding.
  std::uint64_t UnpaddedDataBytes() const;
  /// How many bytes of its last row's padding uncompressed data of `available` bytes lacks,
  /// when every pixel is there: the data may end right after the last pixel's byte (0 for
  /// RLE, for whole data, and for data that lacks pixels too).
  std::uint64_t MissingPadding(std::uint64_t available) const;
  /// The pixel data a decode reads at most, when `available` bytes follow the pixel
  /// offset: uncompressed rows, or for RLE the image size, else what the codes of the
  /// picture can take (bounded by the pixels and rows), never more than there is.
  std::uint64_t DataBytes(std::uint64_t available) const;
  /// The memory the decoded bitmap takes: its rows padded to 4 bytes.
  std::uint64_t BitmapBytes() const;
};

/// Reads the BITMAPINFO at the start of `info` (the info header, then masks and colour
/// table). `info` holds its first bytes, at least everything the header and a full table
/// need or all there are; `room` is how long the BITMAPINFO may be (a BMP file: up to its
/// pixel offset; a packed DIB or an icon entry: its whole length), and every claim of the
/// header is checked against it. InvalidGraphicError ("<error_prefix><reason>") when it is
/// not a DIB the options accept; nothing large is allocated before the checks.
DibInfo ReadDibInfo(std::span<const std::uint8_t> info, std::uint64_t room, const DibOptions& options = {});

struct DibPixels {
  /// info.width × info.height in info.format, row 0 at the top; empty when no row at all
  /// was there (ShortData::kRowsPresent).
  TBitmap bitmap;
  /// Stored rows decoded, from the first stored (the bottom one unless top-down); less
  /// than the height only with ShortData::kRowsPresent.
  int rows = 0;
};

/// Decodes the pixel rows of `info` from `data`, the bytes from the pixel offset on (at
/// most info.DataBytes of them are read). Large pictures are decoded in bands on the
/// parallel engine; the result does not depend on the thread count. InvalidGraphicError
/// as the options say; OutOfMemoryError when the bitmap cannot be had.
DibPixels DecodeDib(const DibInfo& info, std::span<const std::uint8_t> data, const DibOptions& options = {});

/// Reads up to `n` bytes of the pixel data, from `offset` on, into `buffer`; returns how
/// many there were (fewer only where the data ends). Called from several threads at once.
using DibDataReader = std::function<std::size_t(std::uint8_t* buffer, std::size_t n, std::uint64_t offset)>;

/// What one band of uncompressed rows read through a DibDataReader holds at once: its rows
/// are read and decoded a piece of about this many bytes at a time (at least one row).
inline constexpr std::size_t kDibReadPieceBytes = std::size_t(1) << 20;

/// As DecodeDib above, for pixel data of `available` bytes that `read` gives (a file):
/// uncompressed rows are read band by band, a piece at a time, on the threads that decode
/// them, and RLE codes a piece at a time by the pass that finds the rows' starts and then
/// by each band, so the decode holds the bitmap and a piece per thread, never the data
/// whole (at most info.DataBytes(available) of it is read).
DibPixels DecodeDib(const DibInfo& info, const DibDataReader& read, std::uint64_t available,
                    const DibOptions& options = {});

}  // namespace platform
