#pragma once
/// The BMP reader and writer.
///
/// Read: OS/2 1.x core header, INFO (40), V2 (52), V3 (56), V4 (108) and V5 (124) headers;
/// 1/4/8-bit palettes (short or oversized tables), RLE4 and RLE8, 16-bit 555/565 and
/// BI_BITFIELDS, 24-bit, 32-bit with and without bitfields, bottom-up and top-down rows.
/// Paletted files keep their format and table; 16-bit files become pf15bit/pf16bit when
/// their masks are the standard ones, otherwise pf24bit; 32-bit files become pf32bit.
/// Zero bytes give an empty bitmap. Anything else that is not a valid BMP raises
/// InvalidGraphicError; pictures above TBitmap::kMaxPixels raise it too, before allocating.
///
/// Write: 14-byte file header, 40-byte BITMAPINFOHEADER, the colour table for paletted
/// formats, rows bottom-up padded to 4 bytes, in the bitmap's own format (pf15bit as 16-bit
/// BI_RGB, pf16bit as 16-bit BI_BITFIELDS 565, pfDevice as 32-bit). An empty bitmap gives
/// zero bytes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/bitmap.h"

namespace platform {

TBitmap ReadBmp(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> WriteBmp(const TBitmap& bmp);

/// Reads a whole BMP file. FileOpenError when it cannot be opened.
TBitmap LoadBmpFile(const std::filesystem::path& path);
/// Writes through a temporary file in the same folder, then renames it over `path`, so a
/// failed write leaves an existing file untouched. FileWriteError on failure.
void SaveBmpFile(const TBitmap& bmp, const std::filesystem::path& path);

}  // namespace platform
