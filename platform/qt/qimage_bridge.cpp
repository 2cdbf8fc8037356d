/*
 * Copies pixels between the platform's picture types and QImage. Bitmaps are read row by row
 * straight into the image, while other graphics are rendered to a raster first and converted from
 * that. Towards Qt, a null image is the answer both to an empty source and to an image that could
 * not be allocated.
 */
#include "platform/qt/qimage_bridge.h"

#include <bit>
#include <cstring>
#include <utility>

namespace platform::qt {
namespace {

// A bitmap's rows read straight into the image's: a pixel of Format_RGB32 is the word
// 0xFFRRGGBB, in memory blue, green, red, 255 where words are stored little end first.
QImage FromBitmapRows(const TBitmap& bmp, const QRect& part) {
  QImage out(part.width(), part.height(), QImage::Format_RGB32);
  if (out.isNull()) return out;
  const BgraRowReader reader(bmp);
  for (int y = 0; y < part.height(); ++y) {
    std::uint8_t* d = out.scanLine(y);
    reader.Read(part.y() + y, part.x(), part.x() + part.width(), d);
    // Turns the bytes blue, green, red, 255 into 255, red, green, blue, which is how a big-endian
    // machine stores the word 0xFFRRGGBB.
    if constexpr (std::endian::native == std::endian::big) {
      for (int x = 0; x < part.width(); ++x, d += 4) {
        std::swap(d[0], d[3]);
        std::swap(d[1], d[2]);
      }
    }
  }
  return out;
}

}  // namespace

QImage ToQImage(const Raster& raster) {
  if (raster.width <= 0 || raster.height <= 0) return {};
  bool opaque = true;
  // Looks at the alpha bytes only (3, 7, 11 and so on); a single one below 255 gives the whole
  // picture an alpha channel.
  for (std::size_t i = 3; i < raster.bgra.size(); i += 4) {
    if (raster.bgra[i] != 255) {
      opaque = false;
      break;
    }
  }
  QImage out(raster.width, raster.height, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  if (out.isNull()) return out;
  const std::size_t row = std::size_t(raster.width) * 4;
  for (int y = 0; y < raster.height; ++y) {
    const std::uint8_t* s = raster.bgra.data() + std::size_t(y) * row;
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    // qRgba builds the word by value, so no byte swap is needed here on either byte order.
    for (int x = 0; x < raster.width; ++x, s += 4) d[x] = qRgba(s[2], s[1], s[0], s[3]);
  }
  // The pixels above are written with straight alpha, so the change to premultiplied has to come
  // after the loop.
  if (!opaque) out.convertTo(QImage::Format_ARGB32_Premultiplied);
  return out;
}

QImage ToQImage(const TGraphic& graphic) {
  if (graphic.Empty()) return {};
  if (graphic.Kind() == GraphicKind::Bitmap) {
    const auto& bmp = static_cast<const TBitmap&>(graphic);
    return FromBitmapRows(bmp, QRect(0, 0, bmp.Width(), bmp.Height()));
  }
  return ToQImage(graphic.Render());
}

QImage ToQImage(const TBitmap& bitmap, const QRect& part) {
  // A part reaching outside the bitmap is refused, not clipped: x 90 with width 20 in a bitmap 100
  // wide gives a null image.
  if (part.isEmpty() || !QRect(0, 0, bitmap.Width(), bitmap.Height()).contains(part)) return {};
  return FromBitmapRows(bitmap, part);
}

TBitmap FromQImage(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  // Brings any incoming format to 32-bit words, so that the rows can be read as QRgb below.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  TBitmap bmp(rgb.width(), rgb.height(), TPixelFormat::pf24bit);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    std::uint8_t* d = bmp.ScanLine(y);
    for (int x = 0; x < rgb.width(); ++x, d += 3) {
      d[0] = std::uint8_t(qBlue(s[x]));
      d[1] = std::uint8_t(qGreen(s[x]));
      d[2] = std::uint8_t(qRed(s[x]));
    }
  }
  return bmp;
}

}  // namespace platform::qt
