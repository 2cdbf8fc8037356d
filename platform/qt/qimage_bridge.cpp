#include "platform/qt/qimage_bridge.h"

#include <cstring>

namespace platform::qt {
namespace {

// Rows of 24-bit and 32-bit bitmaps are copied directly; the other formats go through
// the per-pixel rendering.
QImage FromBitmapRows(const TBitmap& bmp) {
  const int w = bmp.Width();
  const int h = bmp.Height();
  QImage out(w, h, QImage::Format_RGB32);
  if (out.isNull()) return out;
  const bool is24 = bmp.PixelFormat() == TPixelFormat::pf24bit;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = bmp.ScanLine(y);
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    if (is24) {
      for (int x = 0; x < w; ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
    } else {
      for (int x = 0; x < w; ++x, s += 4) d[x] = qRgb(s[2], s[1], s[0]);
    }
  }
  return out;
}

}  // namespace

QImage ToQImage(const Raster& raster) {
  if (raster.width <= 0 || raster.height <= 0) return {};
  bool opaque = true;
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
    for (int x = 0; x < raster.width; ++x, s += 4) d[x] = qRgba(s[2], s[1], s[0], s[3]);
  }
  if (!opaque) out.convertTo(QImage::Format_ARGB32_Premultiplied);
  return out;
}

QImage ToQImage(const TGraphic& graphic) {
  if (graphic.Empty()) return {};
  if (graphic.Kind() == GraphicKind::Bitmap) {
    const auto& bmp = static_cast<const TBitmap&>(graphic);
    switch (bmp.PixelFormat()) {
      case TPixelFormat::pf24bit:
      case TPixelFormat::pf32bit:
      case TPixelFormat::pfDevice:
        return FromBitmapRows(bmp);
      default:
        break;
    }
  }
  return ToQImage(graphic.Render());
}

TBitmap FromQImage(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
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
