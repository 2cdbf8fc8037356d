// The device context's figures: lines, polygons, curves and arcs, drawn or added to the
// path being built.

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

// Turns figure calls into QPainterPath objects in logical units and passes them to Draw, which
// paints them or, between BeginPath and the call that ends the path, adds them to path_ as
// separate figures. Calls that continue from state_.position append to path_ themselves so that
// the line stays connected, and leave the position at their end point. Closed figures ask Draw for
// both fill and stroke, open ones for stroke alone. Arcs, chords and pies share ArcPath, which
// does the angle arithmetic.
void DeviceContext::MoveTo(QPointF p) {
  state_.position = p;
  if (in_path_) path_.moveTo(p);
}

void DeviceContext::LineTo(QPointF p) {
  if (in_path_) {
    // BeginPath leaves path_ empty; without this start point Qt would draw the line from (0, 0).
    if (path_.elementCount() == 0) path_.moveTo(state_.position);
    path_.lineTo(p);
  } else {
    QPainterPath line(state_.position);
    line.lineTo(p);
    Draw(line, false, true);
  }
  state_.position = p;
}

// The current position is neither read nor moved, unlike in PolylineTo.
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
  // Closing adds the edge back to the first point, so the outline is stroked all round with a join
  // there.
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
    // `at` never exceeds pts.size(), so the subtraction cannot wrap. With 7 points and counts 3
    // and 5, the first figure takes 3 and the second stops the loop, as 5 > 4.
    if (n > pts.size() - at) break;
    if (n >= 2) {
      p.moveTo(pts[at]);
      for (std::size_t i = 1; i < n; ++i) p.lineTo(pts[at + i]);
      if (closed) p.closeSubpath();
    }
    // Skipped figures of one point still use it up, or the later figures would start at the wrong
    // point.
    at += n;
  }
  return p;
}

}  // namespace

void DeviceContext::PolyPolygon(std::span<const QPointF> pts, std::span<const std::uint32_t> counts) {
  // All figures go into one path, so the fill rule set in Draw decides whether overlaps become
  // holes.
  Draw(Figures(pts, counts, true), true, true);
}

void DeviceContext::PolyPolyline(std::span<const QPointF> pts, std::span<const std::uint32_t> counts) {
  Draw(Figures(pts, counts, false), false, true);
}

void DeviceContext::PolyBezier(std::span<const QPointF> pts) {
  if (pts.size() < 4) return;
  QPainterPath p(pts[0]);
  // One start point, then three per curve; an incomplete rest is ignored. Of 6 points, 0 to 3 make
  // a curve and 4 and 5 are dropped.
  for (std::size_t i = 1; i + 2 < pts.size(); i += 3) p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
  Draw(p, false, true);
}

void DeviceContext::PolyBezierTo(std::span<const QPointF> pts) {
  if (pts.size() < 3) return;
  QPainterPath p(state_.position);
  std::size_t i = 0;
  for (; i + 2 < pts.size(); i += 3) p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
  // i is now the number of points used, at least 3 after the check above. With 5 points it is 3,
  // and the position becomes pts[2].
  state_.position = pts[i - 1];
  if (in_path_) {
    // The old position is taken from p, because state_.position already holds the end of the
    // curves.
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
    // Bit 0 is the close flag and is masked off here: a type of 3 is a line (2) that also closes
    // its figure.
    const unsigned type = types[i] & 6u;
    if (type == 6) {
      p.moveTo(pts[i]);
    } else if (type == 2) {
      p.lineTo(pts[i]);
    } else if (type == 4 && i + 2 < n) {
      p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
      // Moves on to the curve's end point, so that the position and the close flag below are read
      // from its third point.
      i += 2;
    } else {
      // An unknown type or a curve short of points ends the list; what came before it is still
      // drawn.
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
  // The corner sizes are full ellipse widths and heights, Qt wants radii: a corner of 20 in a box
  // 12 wide is cut to 12 and gives a radius of 6.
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
  // An empty box would divide by zero below; the callers draw nothing when ok is false.
  ok = b.width() > 0 && b.height() > 0 && Finite(b);
  if (!ok) return p;
  const QPointF c = b.center();
  const double rx = b.width() / 2, ry = b.height() / 2;
  // y is negated because Qt's angles run counter-clockwise while y points down. In a box from (0,
  // 0) to (100, 100), the point (100, 50) gives 0 degrees and (50, 0) gives 90.
  const double a0 = Degrees(std::atan2(-(start.y() - c.y()) / ry, (start.x() - c.x()) / rx));
  const double a1 = Degrees(std::atan2(-(end.y() - c.y()) / ry, (end.x() - c.x()) / rx));
  double sweep = std::fmod(a1 - a0, 360.0);
  // The sweep gets the sign of the arc direction. From 0 to 90 degrees it is 90 counter-clockwise
  // but 90 - 360 = -270 clockwise; equal angles give a full turn.
  if (state_.arc_clockwise) {
    if (sweep >= 0) sweep -= 360;
  } else if (sweep <= 0) {
    sweep += 360;
  }
  if (kind == 2) {
    // Starting at the centre makes arcTo draw the first radius; closeSubpath adds the second.
    p.moveTo(c);
    p.arcTo(b, a0, sweep);
  } else {
    // Starts the path on the arc itself, otherwise arcTo would add a line from the origin.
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
  // connectPath adds the line from the current position to the start of the arc.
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
  // Written as !(radius > 0) so that a NaN radius is refused too.
  if (!std::isfinite(start_deg) || !std::isfinite(sweep_deg) || !(radius > 0)) return;
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  QPainterPath p(state_.position);
  // arcTo also draws the line from the current position to the arc. A start of 450 degrees becomes
  // 90, and a sweep of 800 is cut to one full turn.
  p.arcTo(box, std::fmod(start_deg, 360.0), std::clamp(sweep_deg, -360.0, 360.0));
  state_.position = p.currentPosition();
  if (in_path_) {
    if (path_.elementCount() == 0) path_.moveTo(p.elementAt(0));
    path_.connectPath(p);
  } else {
    Draw(p, false, true);
  }
}

}  // namespace platform::metafile
