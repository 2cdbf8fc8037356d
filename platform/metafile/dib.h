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
#include <QRectF>
#include <cstdint>
#include <optional>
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
/// as premultiplied alpha (AlphaBlend); otherwise the image is opaque. With `as_bits` a
/// 1-bit DIB shows its bits whatever its colour table says: 0 black, 1 white (a mask).
/// With `rows` > 0 the image is that many rows high (at most the DIB's height): the first
/// ones stored, which are all the bits of a band of SetDIBitsToDevice hold.
QImage ReadDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, bool alpha = false,
               bool as_bits = false, int rows = 0);

/// A packed DIB (BITMAPINFO followed directly by the rows), as WMF records and pattern
/// brushes hold it.
QImage ReadPackedDib(std::span<const std::uint8_t> packed, int rows = 0);

/// What SetDIBitsToDevice draws of a DIB whose bits hold its scan lines [start, start +
/// lines) only (counted as they are stored: from the bottom of a bottom-up DIB, from the
/// top of a top-down one), read as an image of those lines (ReadDib's `rows`): the part
/// of the source rectangle `source` (its y is the distance of its bottom from the DIB's
/// bottom, or of its top from the DIB's top when top-down) that lies in the band, as
/// pixels of that image, and where it goes, the source rectangle's top left being at
/// `dest` and one unit a pixel. Nothing when none of it lies in the band.
struct DibBand {
  QRectF src, dest;
};
std::optional<DibBand> BandOf(bool top_down, double start, int lines, const QRectF& source, QPointF dest);

/// Whether the DIB of `info` is what GDI records a monochrome bitmap as: one bit a pixel
/// and a colour table of black, then white. Blitted, such a bitmap takes the text and
/// background colours (DeviceContext::Blit::monochrome).
bool IsMonochromeDib(std::span<const std::uint8_t> info);

/// The device-dependent bitmap of a WMF BitBlt or StretchBlt record (BITMAP16: type,
/// width, height, bytes a row, planes, bits a pixel, then the rows top down), read by the
/// DIB reader as the DIB it is the rows of: one plane of 1 bit (0 black, 1 white), 16
/// (5-5-5), 24 or 32 bits. Others (device palettes) are not drawn.
bool ReadBitmap16Header(std::span<const std::uint8_t> bitmap, DibHeader& header);
QImage ReadBitmap16(std::span<const std::uint8_t> bitmap);

}  // namespace platform::metafile
