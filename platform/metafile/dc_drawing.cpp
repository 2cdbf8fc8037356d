// The device context's drawing calls: lines, curves, shapes and pixels, under the binary
// raster operations.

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
  const double stroke_px =
      do_stroke ? std::max(1.0, pen.widthF() * (pen.isCosmetic() ? 1 : std::sqrt(std::abs(t.determinant())))) : 0;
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
  if (do_stroke) painter_.strokePath(path, pen);
}

void DeviceContext::MoveTo(QPointF p) {
  state_.position = p;
  if (in_path_) path_.moveTo(p);
}

void DeviceContext::LineTo(QPointF p) {
  if (in_path_) {
    if (path_.elementCount() == 0) path_.moveTo(state_.position);
    path_.lineTo(p);
  } else {
    QPainterPath line(state_.position);
    line.lineTo(p);
    Draw(line, false, true);
  }
  state_.position = p;
}

void DeviceContext::Polyline(std::span<const QPointF> pts) {
  if (pts.size() < 2) return;
  QPainterPath p(pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i]);
  Draw(p, false, true);
}

void DeviceContext::PolylineTo(std::span<const QPointF> pts) {
  if (pts.empty()) return;
  if (in_path_) {
    if (path_.elementCount() == 0) path_.moveTo(state_.position);
    for (const QPointF& q : pts) path_.lineTo(q);
  } else {
    QPainterPath p(state_.position);
    for (const QPointF& q : pts) p.lineTo(q);
    Draw(p, false, true);
  }
  state_.position = pts.back();
}

void DeviceContext::Polygon(std::span<const QPointF> pts) {
  if (pts.size() < 2) return;
  QPainterPath p(pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i]);
  p.closeSubpath();
  Draw(p, true, true);
}

namespace {

// The figures of a poly-polygon or poly-polyline: `counts` points each, taken in turn from
// `pts` (a count that runs past the points ends the list; figures of fewer than two points
// draw nothing), closed or open.
QPainterPath Figures(std::span<const QPointF> pts, std::span<const std::uint32_t> counts, bool closed) {
  QPainterPath p;
  std::size_t at = 0;
  for (std::uint32_t n : counts) {
    if (n > pts.size() - at) break;
    if (n >= 2) {
      p.moveTo(pts[at]);
      for (std::size_t i = 1; i < n; ++i) p.lineTo(pts[at + i]);
      if (closed) p.closeSubpath();
    }
    at += n;
  }
  return p;
}

}  // namespace

void DeviceContext::PolyPolygon(std::span<const QPointF> pts, std::span<const std::uint32_t> counts) {
  Draw(Figures(pts, counts, true), true, true);
}

void DeviceContext::PolyPolyline(std::span<const QPointF> pts, std::span<const std::uint32_t> counts) {
  Draw(Figures(pts, counts, false), false, true);
}

void DeviceContext::PolyBezier(std::span<const QPointF> pts) {
  if (pts.size() < 4) return;
  QPainterPath p(pts[0]);
  for (std::size_t i = 1; i + 2 < pts.size(); i += 3) p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
  Draw(p, false, true);
}

void DeviceContext::PolyBezierTo(std::span<const QPointF> pts) {
  if (pts.size() < 3) return;
  QPainterPath p(state_.position);
  std::size_t i = 0;
  for (; i + 2 < pts.size(); i += 3) p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
  state_.position = pts[i - 1];
  if (in_path_) {
    if (path_.elementCount() == 0) path_.moveTo(p.elementAt(0));
    path_.connectPath(p);
  } else {
    Draw(p, false, true);
  }
}

void DeviceContext::PolyDraw(std::span<const QPointF> pts, std::span<const std::uint8_t> types) {
  const std::size_t n = std::min(pts.size(), types.size());
  QPainterPath p(state_.position);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned type = types[i] & 6u;
    if (type == 6) {
      p.moveTo(pts[i]);
    } else if (type == 2) {
      p.lineTo(pts[i]);
    } else if (type == 4 && i + 2 < n) {
      p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
      i += 2;
    } else {
      break;
    }
    state_.position = pts[i];
    if (types[i] & 1u) p.closeSubpath();
  }
  if (in_path_)
    path_.connectPath(p);
  else
    Draw(p, false, true);
}

void DeviceContext::Rectangle(const QRectF& r) {
  QPainterPath p;
  p.addRect(r.normalized());
  Draw(p, true, true);
}

void DeviceContext::RoundRect(const QRectF& r, double corner_w, double corner_h) {
  QPainterPath p;
  const QRectF box = r.normalized();
  p.addRoundedRect(box, std::min(std::abs(corner_w), box.width()) / 2, std::min(std::abs(corner_h), box.height()) / 2);
  Draw(p, true, true);
}

void DeviceContext::Ellipse(const QRectF& r) {
  QPainterPath p;
  p.addEllipse(r.normalized());
  Draw(p, true, true);
}

// kind: 0 arc, 1 chord, 2 pie. The angles are taken from the lines through the centre and
// the two points, on the ellipse scaled to a circle (Qt's arc angles are of that circle).
QPainterPath DeviceContext::ArcPath(const QRectF& box, QPointF start, QPointF end, int kind, bool& ok) const {
  QPainterPath p;
  const QRectF b = box.normalized();
  ok = b.width() > 0 && b.height() > 0 && Finite(b);
  if (!ok) return p;
  const QPointF c = b.center();
  const double rx = b.width() / 2, ry = b.height() / 2;
  const double a0 = Degrees(std::atan2(-(start.y() - c.y()) / ry, (start.x() - c.x()) / rx));
  const double a1 = Degrees(std::atan2(-(end.y() - c.y()) / ry, (end.x() - c.x()) / rx));
  double sweep = std::fmod(a1 - a0, 360.0);
  if (state_.arc_clockwise) {
    if (sweep >= 0) sweep -= 360;
  } else if (sweep <= 0) {
    sweep += 360;
  }
  if (kind == 2) {
    p.moveTo(c);
    p.arcTo(b, a0, sweep);
  } else {
    p.arcMoveTo(b, a0);
    p.arcTo(b, a0, sweep);
  }
  if (kind != 0) p.closeSubpath();
  return p;
}

void DeviceContext::Arc(const QRectF& box, QPointF start, QPointF end) {
  bool ok = false;
  const QPainterPath p = ArcPath(box, start, end, 0, ok);
  if (ok) Draw(p, false, true);
}

void DeviceContext::ArcTo(const QRectF& box, QPointF start, QPointF end) {
  bool ok = false;
  const QPainterPath arc = ArcPath(box, start, end, 0, ok);
  if (!ok) return;
  QPainterPath p(state_.position);
  p.connectPath(arc);
  state_.position = p.currentPosition();
  if (in_path_) {
    if (path_.elementCount() == 0) path_.moveTo(p.elementAt(0));
    path_.connectPath(p);
  } else {
    Draw(p, false, true);
  }
}

void DeviceContext::Chord(const QRectF& box, QPointF start, QPointF end) {
  bool ok = false;
  const QPainterPath p = ArcPath(box, start, end, 1, ok);
  if (ok) Draw(p, true, true);
}

void DeviceContext::Pie(const QRectF& box, QPointF start, QPointF end) {
  bool ok = false;
  const QPainterPath p = ArcPath(box, start, end, 2, ok);
  if (ok) Draw(p, true, true);
}

void DeviceContext::AngleArc(QPointF center, double radius, double start_deg, double sweep_deg) {
  if (!std::isfinite(start_deg) || !std::isfinite(sweep_deg) || !(radius > 0)) return;
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  QPainterPath p(state_.position);
  p.arcTo(box, std::fmod(start_deg, 360.0), std::clamp(sweep_deg, -360.0, 360.0));
  state_.position = p.currentPosition();
  if (in_path_) {
    if (path_.elementCount() == 0) path_.moveTo(p.elementAt(0));
    path_.connectPath(p);
  } else {
    Draw(p, false, true);
  }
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
  painter_.fillRect(r, ToQColor(c));
}

}  // namespace platform::metafile
