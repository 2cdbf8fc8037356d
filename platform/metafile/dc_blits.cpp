// The device context's bitmaps: blits, stretched bitmaps and pattern blits.

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

namespace {

// Ternary raster operations of the blits that have a plain equivalent.
std::optional<QPainter::CompositionMode> BlitMode(std::uint32_t rop) {
  switch (rop) {
    case 0x00CC0020:  // SRCCOPY
      return QPainter::CompositionMode_SourceOver;
    case 0x00EE0086:  // SRCPAINT
      return QPainter::RasterOp_SourceOrDestination;
    case 0x008800C6:  // SRCAND
      return QPainter::RasterOp_SourceAndDestination;
    case 0x00660046:  // SRCINVERT
      return QPainter::RasterOp_SourceXorDestination;
    case 0x00330008:  // NOTSRCCOPY
      return QPainter::RasterOp_NotSource;
    case 0x00440328:  // SRCERASE
      return QPainter::RasterOp_SourceAndNotDestination;
    case 0x001100A6:  // NOTSRCERASE
      return QPainter::RasterOp_NotSourceAndNotDestination;
    case 0x00BB0226:  // MERGEPAINT
      return QPainter::RasterOp_NotSourceOrDestination;
    default:
      return std::nullopt;
  }
}

}  // namespace

void DeviceContext::StretchBlt(const QRectF& dest, const QImage& image, const QRectF& src_rect, std::uint32_t rop,
                               double opacity) {
  if (Exhausted() || in_path_) return;
  const QTransform t = Full();
  if (!Finite(t) || !Finite(dest)) return;
  const bool within = Charge(t.mapRect(dest.normalized()), 0);
  // The bitmap's pixels are decoded and each one is read: one that passes the budget is
  // left undrawn, as everything after it.
  if (!image.isNull() && (!within || !Spend(std::int64_t(image.width()) * image.height() * kChargePerBitmapPixel)))
    return;
  ApplyClip();
  painter_.setRenderHint(QPainter::Antialiasing, false);
  if (image.isNull()) {
    // PatBlt: the brush, black, white or the inverse.
    QBrush brush;
    bool hatched_opaque = false;
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    switch (rop) {
      case 0x00F00021:  // PATCOPY
        if (!MakeBrush(brush, hatched_opaque)) return;
        break;
      case 0x00000042:  // BLACKNESS
        brush = QBrush(Qt::black);
        break;
      case 0x00FF0062:  // WHITENESS
        brush = QBrush(Qt::white);
        break;
      case 0x00550009:  // DSTINVERT
        brush = QBrush(Qt::white);
        painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
      case 0x005A0049:  // PATINVERT
        if (!MakeBrush(brush, hatched_opaque)) return;
        painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
      default:
        return;
    }
    painter_.setTransform(t);
    painter_.fillRect(dest, brush);
    return;
  }
  const std::optional<QPainter::CompositionMode> mode = BlitMode(rop);
  if (!mode || !Finite(src_rect) || src_rect.width() == 0 || src_rect.height() == 0) return;
  painter_.setCompositionMode(*mode);
  // Source pixels onto the destination rectangle; negative sizes mirror.
  const double kx = dest.width() / src_rect.width();
  const double ky = dest.height() / src_rect.height();
  const QTransform place(kx, 0, 0, ky, dest.x() - src_rect.x() * kx, dest.y() - src_rect.y() * ky);
  // Reduced pictures are smoothed; enlarged ones keep square pixels, as GDI's stretch modes
  // other than HALFTONE give them.
  const QRectF on_surface = (place * t).mapRect(src_rect);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, on_surface.width() < std::abs(src_rect.width()) ||
                                                              on_surface.height() < std::abs(src_rect.height()));
  painter_.setTransform(place * t);
  painter_.setOpacity(std::clamp(opacity, 0.0, 1.0));
  painter_.drawImage(src_rect, image, src_rect);
  painter_.setOpacity(1);
}

}  // namespace platform::metafile
