// The device context's bitmaps: blits, stretched bitmaps and pattern blits.
//
// A blit maps its source rectangle onto a parallelogram of logical space (a rectangle for
// all but PlgBlt), which the world transform and the mapping carry onto the surface. A
// plain copy (SRCCOPY, and AlphaBlend) is drawn by the painter, smoothed where the picture
// is reduced. Every other ternary raster operation is worked out on the surface's pixels:
// the source, the brush and the mask are each drawn onto a layer the size of the covered
// box, and each covered pixel becomes the operation's function of brush, source and
// destination, bit by bit, as GDI computes it.

#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

namespace {

constexpr std::uint32_t kSrcCopy = 0x00CC0020;

// The function table of a ternary raster operation (its third byte): bit (P << 2 | S << 1
// | D) is the result for brush bit P, source bit S and destination bit D.
constexpr std::uint8_t Table(std::uint32_t rop) { return std::uint8_t(rop >> 16); }
constexpr bool UsesSource(std::uint8_t t) { return ((t >> 2) ^ t) & 0x33; }
constexpr bool UsesBrush(std::uint8_t t) { return ((t >> 4) ^ t) & 0x0F; }

// The operation on 0xRRGGBB words: every bit of the three channels at once.
std::uint32_t Rop3(std::uint8_t table, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((table >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r & 0xFFFFFF;
}

QImage Layer(const QRect& box) {
  QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  return layer;
}

// Source pixels to logical coordinates: the source rectangle's corners onto `top_left`,
// `top_right` and `bottom_left`.
QTransform Placement(const QRectF& src, QPointF top_left, QPointF top_right, QPointF bottom_left) {
  const QPointF u = (top_right - top_left) / src.width(), v = (bottom_left - top_left) / src.height();
  return QTransform(u.x(), u.y(), v.x(), v.y(), top_left.x() - u.x() * src.x() - v.x() * src.y(),
                    top_left.y() - u.y() * src.x() - v.y() * src.y());
}

}  // namespace

QImage InTextAndBackground(const QImage& bits, QRgb zero, QRgb one) {
  QImage out = bits.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) row[x] = (row[x] & 0xFFFFFF) == 0 ? zero : one;
  }
  return out;
}

void DeviceContext::StretchBlt(const QRectF& dest, const QImage& image, const QRectF& src_rect, std::uint32_t rop,
                               double opacity) {
  Blit blit;
  blit.image = image;
  blit.src = image.isNull() ? QRectF(0, 0, 1, 1) : src_rect;
  blit.rop = rop;
  blit.opacity = opacity;
  PlgBlt(dest.topLeft(), dest.topRight(), dest.bottomLeft(), blit);
}

bool DeviceContext::PatternBlit(const QPolygonF& logical, std::uint8_t table) {
  // The operations of the brush alone that the painter has: black, white, the brush, the
  // inverse of the surface and the brush's exclusive or with it.
  QBrush brush;
  bool hatched_opaque = false;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (table) {
    case 0xF0:  // PATCOPY
      if (!MakeBrush(brush, hatched_opaque)) return true;
      break;
    case 0x00:  // BLACKNESS
      brush = QBrush(Qt::black);
      break;
    case 0xFF:  // WHITENESS
      brush = QBrush(Qt::white);
      break;
    case 0x55:  // DSTINVERT
      brush = QBrush(Qt::white);
      mode = QPainter::RasterOp_NotDestination;
      break;
    case 0x5A:                                             // PATINVERT
      if (!MakeBrush(brush, hatched_opaque)) return true;  // a null brush has no bits to invert by
      if (hatched_opaque) return false;                    // its background too: worked out by pixel
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    default:
      return false;
  }
  ApplyClip();
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.setTransform(Full());
  QPainterPath path;
  path.addPolygon(logical);
  if (hatched_opaque) painter_.fillPath(path, ToQColor(state_.bk_color));
  painter_.setCompositionMode(mode);
  painter_.fillPath(path, brush);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  return true;
}

void DeviceContext::PlgBlt(QPointF top_left, QPointF top_right, QPointF bottom_left, const Blit& blit) {
  if (Exhausted() || in_path_) return;
  const QRectF& src = blit.src;
  if (!Finite(src) || src.width() == 0 || src.height() == 0) return;
  for (QPointF p : {top_left, top_right, bottom_left})
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
  const QTransform place = Placement(src, top_left, top_right, bottom_left);
  const QTransform t = Full();
  const QTransform to_surface = place * t;  // source pixels onto the surface
  if (!Finite(t) || !Finite(to_surface)) return;
  const QPolygonF logical = place.map(QPolygonF(src));
  const QRectF on_surface = to_surface.mapRect(src);
  const bool within = Charge(on_surface, 0);
  // The bitmap's pixels are decoded and each one is read: one that passes the budget is
  // left undrawn, as everything after it.
  const QImage& image = blit.image;
  if (!image.isNull() &&
      (!within || !Spend(std::int64_t(image.width()) * image.height() * kMetafileWorkPerBitmapPixel)))
    return;
  if (!within) return;
  const std::uint8_t table = Table(blit.rop);
  const std::uint8_t background = std::uint8_t(blit.rop >> 24);  // MaskBlt's operation where the mask is 0
  const bool masked = !blit.mask.isNull();
  if (table == 0xAA && (!masked || background == 0xAA)) return;  // the destination as it is
  if (!image.isNull() && !masked && !blit.transparent && !blit.monochrome && table == Table(kSrcCopy)) {
    // A copy: the painter draws it (with the opacity of AlphaBlend). Reduced pictures are
    // smoothed; enlarged ones keep square pixels, as GDI's stretch modes other than
    // HALFTONE give them.
    ApplyClip();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform,
                           on_surface.width() < std::abs(src.width()) || on_surface.height() < std::abs(src.height()));
    painter_.setTransform(to_surface);
    painter_.setOpacity(std::clamp(blit.opacity, 0.0, 1.0));
    painter_.drawImage(src, image, src);
    painter_.setOpacity(1);
    return;
  }

  if (image.isNull() && !masked && PatternBlit(logical, table)) return;

  // The covered pixels, cut to the surface and the clip.
  QRect box = on_surface.toAlignedRect().intersected(surface_.rect());
  if (state_.clip) box = box.intersected(state_.clip->boundingRect());
  if (box.isEmpty()) return;
  // Each layer is drawn and each of its pixels worked once.
  if (!Spend(std::int64_t(box.width()) * box.height() * 2 * kMetafileWorkPerBitmapPixel)) return;
  const QTransform layer_shift = QTransform::fromTranslate(-box.x(), -box.y());
  const bool reduced = on_surface.width() < std::abs(src.width()) || on_surface.height() < std::abs(src.height());

  // The source, which also tells which pixels the blit covers (without a source, the
  // parallelogram does).
  QImage source = Layer(box);
  {
    QPainter p(&source);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (image.isNull() || (!UsesSource(table) && (!masked || !UsesSource(background)))) {
      p.setTransform(t * layer_shift);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawPolygon(logical);
    } else {
      // Only the part drawn is worked on.
      const QRect part = src.normalized().toAlignedRect().intersected(image.rect());
      QImage from = image.copy(part).convertToFormat(QImage::Format_ARGB32);
      if (blit.monochrome)
        from = InTextAndBackground(from, ToQColor(state_.text_color).rgb(), ToQColor(state_.bk_color).rgb());
      if (blit.transparent) {
        const QRgb key = ToQColor(*blit.transparent).rgb() & 0xFFFFFF;
        for (int y = 0; y < from.height(); ++y) {
          auto* row = reinterpret_cast<QRgb*>(from.scanLine(y));
          for (int x = 0; x < from.width(); ++x)
            if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
        }
      }
      p.setRenderHint(QPainter::SmoothPixmapTransform, reduced && !blit.transparent);
      p.setTransform(QTransform::fromTranslate(part.x(), part.y()) * to_surface * layer_shift);
      const QRectF shifted = src.translated(-part.topLeft());
      p.drawImage(shifted, from, shifted);
    }
  }
  // The brush.
  QImage brush_layer;
  if (UsesBrush(table) || (masked && UsesBrush(background))) {
    QBrush brush;
    bool hatched_opaque = false;
    brush_layer = Layer(box);
    if (!MakeBrush(brush, hatched_opaque)) brush = QBrush(Qt::black);  // a null brush: no bits
    QPainter p(&brush_layer);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setTransform(t * layer_shift);
    QPainterPath path;
    path.addPolygon(logical);
    if (hatched_opaque) p.fillPath(path, ToQColor(state_.bk_color));
    p.fillPath(path, brush);
  }
  // The mask, pixel for pixel under the source, repeated where the source is larger.
  QImage mask_layer;
  if (masked) {
    mask_layer = Layer(box);
    QPainter p(&mask_layer);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setTransform(to_surface * layer_shift);
    QBrush tiles(blit.mask.convertToFormat(QImage::Format_RGB32));
    tiles.setTransform(QTransform::fromTranslate(src.x() - blit.mask_origin.x(), src.y() - blit.mask_origin.y()));
    p.fillRect(src, tiles);
  }

  QImage result(box.size(), QImage::Format_ARGB32);
  result.fill(Qt::transparent);
  for (int y = 0; y < box.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    const auto* d = reinterpret_cast<const QRgb*>(surface_.constScanLine(box.y() + y)) + box.x();
    const auto* b = brush_layer.isNull() ? nullptr : reinterpret_cast<const QRgb*>(brush_layer.constScanLine(y));
    const auto* m = mask_layer.isNull() ? nullptr : reinterpret_cast<const QRgb*>(mask_layer.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < box.width(); ++x) {
      if (qAlpha(s[x]) < 128) continue;  // not covered
      const std::uint8_t op = m && qGray(m[x]) < 128 ? background : table;
      out[x] = 0xFF000000u | Rop3(op, b ? b[x] : 0, qUnpremultiply(s[x]), d[x]);
    }
  }
  ApplyClip();
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.resetTransform();
  painter_.setOpacity(1);
  painter_.drawImage(box.topLeft(), result);
}

}  // namespace platform::metafile
