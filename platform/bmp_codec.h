#pragma once
/// The BMP reader and writer.
///
/// Read: OS/2 1.x core header, INFO (40), V2 (52), V3 (56), V4 (108) and V5 (124) headers,
/// and the OS/2 2.x header (16 or 64 bytes; the 64-byte one also with RLE24, which becomes
/// pf24bit); 1/2/4/8-bit palettes (short or oversized tables), RLE4 and RLE8, 16-bit
/// 555/565 and BI_BITFIELDS (also BI_ALPHABITFIELDS, alpha ignored), 24-bit, 32-bit with
/// and without bitfields, bottom-up and top-down rows.
/// The pixel data may end right after the last row's pixels, without that row's padding
/// (the file-size and image-size fields may count the padding that is not there).
/// Paletted files keep their format and table (2-bit files become pf4bit with their
/// 4-entry table; an oversized table is cut to what the bit count can index); 16-bit files
/// become pf15bit/pf16bit when their masks are the standard ones, otherwise pf24bit;
/// 32-bit files become pf32bit with the fourth byte cleared. Channels of other widths are
/// scaled to 0..255 rounding to nearest. Pixels that RLE data skips (delta, early end of
/// line or picture) keep colour index 0 (RLE24: black).
/// Zero bytes give an empty bitmap. Anything else that is not a valid BMP raises
/// InvalidGraphicError ("Bitmap image is not valid: <reason>"): a wrong magic or header
/// size, planes other than 1, an unknown bit count or compression (OS/2 Huffman among
/// them), JPEG or PNG contents,
/// a width or height of 0 (or a negative width), a file shorter than its file-size field,
/// an image-size field or colour table reaching past the pixel offset or the file's end,
/// pixel data past the end, a colour index outside the table, bit masks that overlap or
/// are not one run of bits, densities beyond 1 000 000 pixels per metre, RLE stored
/// top-down, and RLE data that runs off the picture or ends before it. Pictures above
/// TBitmap::kMaxPixels raise it too, and pictures whose rows, padded to 4 bytes, take more
/// memory than kMaxPixels pixels of their format (platform/limits.h), checked in 64 bits
/// before anything is allocated.
/// The header, colour table and rows are read by the DIB reader (platform/dib.h); only the
/// pixel data that the header announces is read from the file (for RLE without an image
/// size: no more than the codes of the picture can take), a piece at a time, never whole.
/// Rows are copied, and RLE codes expanded, in bands on the parallel engine.
///
/// Write: 14-byte file header, 40-byte BITMAPINFOHEADER, the colour table for paletted
/// formats (the bitmap's own table, padded with black if pixels use indexes past it), rows
/// bottom-up padded to 4 bytes with zeros, in the bitmap's own format (pf15bit as 16-bit
/// BI_RGB, pf16bit as 16-bit BI_BITFIELDS 565, pfDevice as 32-bit). An empty bitmap gives
/// zero bytes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/probe.h"

namespace platform {

TBitmap ReadBmp(std::span<const std::uint8_t> bytes);

/// What LoadBmpFile will take, from the file's first bytes (`head`, at most
/// kProbeHeadBytes, or the whole file) and its size, read by the decoder's own header
/// reader: Refused where LoadBmpFile refuses the header; otherwise the pixel data it reads
/// and the bitmap it makes, held at once. A zero-byte file decodes to an empty bitmap.
DecodeProbe ProbeBmp(std::span<const std::uint8_t> head, std::uint64_t file_size);
std::vector<std::uint8_t> WriteBmp(const TBitmap& bmp);

/// What WriteBmp writes before the rows of a `width` × `height` bitmap of `format`: file
/// header, info header, masks and the colour table (`palette` cut to what the format can
/// index; its pixels must use no index past it). The rows follow, bottom row first, each
/// BmpRowBytes long, for a writer that puts them in place as they come.
std::vector<std::uint8_t> BmpHeader(int width, int height, TPixelFormat format, const std::vector<TRGBQuad>& palette);
/// The bytes of one row in a BMP file: `width` pixels of `format`, padded to 4 bytes.
std::size_t BmpRowBytes(int width, TPixelFormat format);

/// Reads a whole BMP file. FileOpenError when it cannot be opened.
TBitmap LoadBmpFile(const std::filesystem::path& path);
/// Writes through a temporary file in the same folder, then renames it over `path`, so a
/// failed write leaves an existing file untouched. FileWriteError on failure.
void SaveBmpFile(const TBitmap& bmp, const std::filesystem::path& path);

}  // namespace platform
