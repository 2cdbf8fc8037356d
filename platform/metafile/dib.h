#pragma once
/// Device-independent bitmaps as metafile records carry them: a BITMAPINFO (core 12-byte,
/// OS/2 or INFO 40-byte and later headers, then masks and colour table) and the pixel rows,
/// read by the one DIB reader (platform/dib.h) and made a QImage here.
///
/// Drawn: 1, 2, 4 and 8 bits with an RGB colour table, RLE4 and RLE8, 16 and 32 bits
/// (BI_RGB or BI_BITFIELDS, masks used as they are), 24 bits (also RLE24 under an OS/2 2.x
/// header); bottom-up and top-down.
/// Indexes past the colour table show black. Not drawn (a null image): JPEG and PNG
/// contents, widths or heights of 0, more than kMaxMetafileBitmapPixels pixels (rows
/// counted padded), RLE data that leaves the picture, or pixel data shorter than one row's
/// pixels. Rows whose pixels the data does not reach stay white (a row lacking only its
/// padding is drawn); pixels that RLE data skips show colour 0.
#include <QImage>
#include <cstdint>
#include <span>

namespace platform::metafile {

struct DibHeader {
  int width = 0;
  int height = 0;  // always positive; `top_down` tells the order
  bool top_down = false;
};

/// Reads the header of `info`; false when it is not a DIB this reader draws.
bool ReadDibHeader(std::span<const std::uint8_t> info, DibHeader& header);

/// `info` holds the BITMAPINFO, `bits` the rows. `alpha` keeps a 32-bit DIB's fourth byte
/// as premultiplied alpha (AlphaBlend); otherwise the image is opaque.
QImage ReadDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, bool alpha = false);

/// A packed DIB (BITMAPINFO followed directly by the rows), as WMF records and pattern
/// brushes hold it.
QImage ReadPackedDib(std::span<const std::uint8_t> packed);

}  // namespace platform::metafile
