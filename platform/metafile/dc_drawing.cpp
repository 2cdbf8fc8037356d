// The device context's drawing: a figure filled and stroked with the selected objects
// under the binary raster operations, its work charged first, and single pixels.

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

namespace {

// The length of the segment a-b inside `r` (Liang and Barsky's cut of a line by a box).
double ClippedLength(QPointF a, QPointF b, const QRectF& r) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return 0;
      continue;
    }
    const double u = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, u);
    else
      t1 = std::min(t1, u);
  }
  if (!(t1 > t0)) return 0;
  return (t1 - t0) * std::hypot(dx, dy);
}

// GDI's binary raster operations (R2_*) as Qt's raster operations; R2_COPYPEN, R2_BLACK,
// R2_WHITE and R2_NOP are handled by the caller.
QPainter::CompositionMode Rop2Mode(int rop) {
  switch (rop) {
    case 2:
      return QPainter::RasterOp_NotSourceAndNotDestination;  // R2_NOTMERGEPEN
    case 3:
      return QPainter::RasterOp_NotSourceAndDestination;  // R2_MASKNOTPEN
    case 4:
      return QPainter::RasterOp_NotSource;  // R2_NOTCOPYPEN
    case 5:
      return QPainter::RasterOp_SourceAndNotDestination;  // R2_MASKPENNOT
    case 6:
      return QPainter::RasterOp_NotDestination;  // R2_NOT
    case 7:
      return QPainter::RasterOp_SourceXorDestination;  // R2_XORPEN
    case 8:
      return QPainter::RasterOp_NotSourceOrNotDestination;  // R2_NOTMASKPEN
    case 9:
      return QPainter::RasterOp_SourceAndDestination;  // R2_MASKPEN
    case 10:
      return QPainter::RasterOp_NotSourceXorDestination;  // R2_NOTXORPEN
    case 12:
      return QPainter::RasterOp_NotSourceOrDestination;  // R2_MERGENOTPEN
    case 14:
      return QPainter::RasterOp_SourceOrNotDestination;  // R2_MERGEPENNOT
    case 15:
      return QPainter::RasterOp_SourceOrDestination;  // R2_MERGEPEN
    default:
      return QPainter::CompositionMode_SourceOver;
  }
}

}  // namespace

bool DeviceContext::PrepareRop(QColor& forced) {
  forced = QColor();
  const int rop = state_.rop2;
  if (rop == 11) return false;  // R2_NOP
  painter_.setRenderHint(QPainter::Antialiasing, rop == 13 || rop == 1 || rop == 16);
  painter_.setCompositionMode(Rop2Mode(rop));
  if (rop == 1) forced = Qt::black;
  if (rop == 16) forced = Qt::white;
  return true;
}

std::int64_t DeviceContext::StrokeWork(const QPainterPath& path, const QTransform& t, const QPen& pen, double stroke_px,
                                       bool filled) const {
  // The length of the path on the surface, from its control points (a curve is no longer
  // than its control polygon), each segment cut to the surface widened by the pen.
  const QRectF visible =
      QRectF(0, 0, surface_.width(), surface_.height()).adjusted(-stroke_px, -stroke_px, stroke_px, stroke_px);
  double length = 0;
  QPointF from;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QPointF to = t.map(QPointF(e.x, e.y));
    if (!e.isMoveTo()) length += ClippedLength(from, to, visible);
    from = to;
  }
  // A path that crosses the surface many times is stroked along its whole length there,
  // whatever the area its box covers (Charge counted the band around the box's edge).
  double work = 0;
  if (!filled) {
    const QRectF box = visible.intersected(t.mapRect(path.controlPointRect()));
    work = std::max(0.0, length * (stroke_px + 2) - 4 * (box.width() + box.height()) * (stroke_px + 2));
  }
  // The stroker offsets every element of the path and joins it to the next: a cosmetic
  // pen at a fixed cost, a geometric one by its width.
  const double per_element =
      pen.isCosmetic() ? kChargePerCosmeticElement : kChargePerGeometricElement * (stroke_px + 2);
  work += per_element * path.elementCount();
  // Every dash on the surface is a figure of its own.
  if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen) {
    double period = 0;
    for (const qreal d : pen.dashPattern()) period += d;
    period *= stroke_px;
    work += length / std::max(period, 1.0) * kChargePerDash;
  }
  return std::int64_t(std::min(work, double(kMaxMetafilePixelWork) + 1));
}

void DeviceContext::AddToPath(const QPainterPath& figure, bool connect) {
  if (connect)
    path_.connectPath(figure);
  else
    path_.addPath(figure);
}

void DeviceContext::Draw(QPainterPath path, bool fill, bool stroke) {
  if (in_path_) {
    AddToPath(path, false);
    return;
  }
  if (Exhausted() || path.isEmpty()) return;
  const QTransform t = Full();
  if (!Finite(t)) return;
  const QRectF box = t.mapRect(path.controlPointRect());
  if (!Finite(box)) return;
  QColor forced;
  if (!PrepareRop(forced)) return;
  QBrush brush;
  bool hatched_opaque = false;
  const bool do_fill = fill && MakeBrush(brush, hatched_opaque);
  bool pen_visible = false;
  QPen pen = MakePen(pen_visible);
  const bool do_stroke = stroke && pen_visible;
  if (!do_fill && !do_stroke) return;
  // A cosmetic pen's width is in surface pixels (0: one).
  const double surface_width =
      pen.isCosmetic() ? (pen.widthF() > 0 ? pen.widthF() : 1) : pen.widthF() * std::sqrt(std::abs(t.determinant()));
  const double stroke_px = do_stroke ? std::max(1.0, surface_width) : 0;
  // What would pass the budget is left undrawn, like everything after it.
  if (!Charge(box, do_fill ? 0 : stroke_px, path.elementCount())) return;
  if (do_stroke && !Spend(StrokeWork(path, t, pen, stroke_px, do_fill))) return;
  if (forced.isValid()) {
    if (brush.style() != Qt::NoBrush) brush.setColor(forced);
    pen.setColor(forced);
  }
  path.setFillRule(state_.poly_fill == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
  ApplyClip();
  painter_.setTransform(t);
  if (do_fill) {
    if (hatched_opaque) painter_.fillPath(path, ToQColor(state_.bk_color));
    painter_.fillPath(path, brush);
  }
  if (!do_stroke) return;
  if (surface_width >= 1) {
    painter_.strokePath(path, pen);
    return;
  }
  // Qt strokes a pen thinner than a pixel one pixel wide; its outline, made on the
  // surface and filled, covers what the pen covers.
  QPen surface_pen = pen;
  surface_pen.setWidthF(surface_width);
  const QPainterPath outline = QPainterPathStroker(surface_pen).createStroke(t.map(path));
  painter_.resetTransform();
  if (painter_.testRenderHint(QPainter::Antialiasing)) {
    painter_.fillPath(outline, pen.color());
    return;
  }
  // Under a raster operation, a line thinner than a pixel changes each pixel it crosses by
  // the share of it that it covers, as the device's pixels it is drawn on would show when
  // reduced to the surface's: the operation's result over the pixels the line crosses,
  // laid on through its antialiased outline.
  const QRect area = outline.controlPointRect().toAlignedRect().adjusted(-1, -1, 1, 1) & surface_.rect();
  if (area.isEmpty() || !Spend(std::int64_t(area.width()) * area.height())) return;
  QImage patch = surface_.copy(area);
  {
    QPainter p(&patch);
    p.setCompositionMode(painter_.compositionMode());
    p.fillRect(patch.rect(), pen.color());
  }
  QBrush result(patch);
  result.setTransform(QTransform::fromTranslate(area.x(), area.y()));
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.fillPath(outline, result);
}

void DeviceContext::SetPixel(QPointF p, ColorRef c) {
  if (Exhausted() || in_path_) return;
  const QTransform t = Full();
  const QPointF at = t.map(p);
  if (!std::isfinite(at.x()) || !std::isfinite(at.y())) return;
  // One device pixel, however large it is on the surface.
  const QRectF px = device_to_surface_.mapRect(QRectF(0, 0, 1, 1));
  const QRectF r(at.x(), at.y(), std::max(px.width(), 0.0), std::max(px.height(), 0.0));
  if (!Charge(r, 0)) return;
  ApplyClip();
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.fillRect(r, ToQColor(Resolve(c)));
}

}  // namespace platform::metafile
