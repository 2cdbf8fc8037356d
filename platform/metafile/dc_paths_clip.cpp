// The device context's paths and clip regions.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

namespace {

// What QRegion's scan conversion of `polygon` (on rows -1 … `rows`) costs, in steps of
// about a nanosecond: each edge that is not horizontal is put into the list of rows
// where edges start (a walk past the rows below its own) and into its row's list in
// order of x (a walk past those already there, so many edges starting on one row cost
// the square of their number), and is then looked at on every row it crosses.
std::int64_t RegionWork(const QPolygon& polygon, int rows) {
  const std::size_t n = std::size_t(polygon.size());
  const std::size_t buckets = std::size_t(rows) + 3;
  std::vector<std::int64_t> starting(buckets, 0);
  std::int64_t work = std::int64_t(n);
  for (std::size_t i = 0; i < n; ++i) {
    const QPoint a = polygon[qsizetype(i)], b = polygon[qsizetype((i + 1) % n)];
    if (a.y() == b.y()) continue;
    ++starting[std::size_t(std::clamp(std::min(a.y(), b.y()), -1, rows + 1) + 1)];
    work += std::min<std::int64_t>(std::abs(std::int64_t(b.y()) - a.y()), rows + 2);
  }
  std::int64_t rows_below = 0;  // rows below this one where edges start
  for (const std::int64_t k : starting) {
    work += k * rows_below + k * (k - 1) / 2;
    rows_below += k > 0;
  }
  return work;
}

}  // namespace

QRegion DeviceContext::SurfaceRegion() const { return QRegion(0, 0, surface_.width(), surface_.height()); }

void DeviceContext::ApplyClip() {
  painter_.resetTransform();
  if (state_.clip)
    painter_.setClipRegion(*state_.clip);
  else
    painter_.setClipping(false);
}

QRegion DeviceContext::ToSurfaceRegion(const QPainterPath& logical) {
  QPainterPath mapped = Full().map(logical);
  const QRectF box = mapped.controlPointRect();
  if (!Finite(box)) return {};
  const QRectF surface(-1, -1, surface_.width() + 2, surface_.height() + 2);
  if (!surface.contains(box)) {
    QPainterPath bounds;
    bounds.addRect(surface);
    mapped = mapped.intersected(bounds);
  }
  return PolygonRegion(mapped.toFillPolygon().toPolygon(), mapped.fillRule());
}

QRegion DeviceContext::PolygonRegion(const QPolygon& polygon, Qt::FillRule rule) {
  // A region that would pass the budget is not made; the drawing ends.
  if (!Spend(RegionWork(polygon, surface_.height()))) return {};
  return QRegion(polygon, rule);
}

void DeviceContext::CombineClip(const QRegion& r, int mode) {
  const QRegion current = state_.clip ? *state_.clip : SurfaceRegion();
  // The operations walk both regions' rectangles once.
  if (!Spend(current.rectCount() + r.rectCount())) return;
  switch (mode) {
    case kRgnAnd:
      state_.clip = current & r;
      break;
    case kRgnOr:
      state_.clip = current | r;
      break;
    case kRgnXor:
      state_.clip = current ^ r;
      break;
    case kRgnDiff:
      state_.clip = current - r;
      break;
    case kRgnCopy:
      state_.clip = r;
      break;
    default:
      break;
  }
}

void DeviceContext::IntersectClipRect(const QRectF& r) {
  QPainterPath p;
  p.addRect(r.normalized());
  CombineClip(ToSurfaceRegion(p), kRgnAnd);
}

void DeviceContext::ExcludeClipRect(const QRectF& r) {
  QPainterPath p;
  p.addRect(r.normalized());
  CombineClip(ToSurfaceRegion(p), kRgnDiff);
}

void DeviceContext::OffsetClipRegion(double dx, double dy) {
  if (!state_.clip) return;
  const QTransform t = Full();
  const QPointF d = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
  if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return;
  const double limit = 4.0 * (surface_.width() + surface_.height());
  if (!Spend(state_.clip->rectCount())) return;  // each rectangle is moved
  state_.clip->translate(int(std::lround(std::clamp(d.x(), -limit, limit))),
                         int(std::lround(std::clamp(d.y(), -limit, limit))));
}

void DeviceContext::SelectClipRects(std::span<const QRectF> device_rects, int mode) {
  QPainterPath p;
  for (const QRectF& r : device_rects)
    if (Finite(r)) p.addRect(r.normalized());
  // The region is in device units: only the device → surface transform applies.
  QPainterPath mapped = device_to_surface_.map(p);
  QPainterPath bounds;
  bounds.addRect(QRectF(-1, -1, surface_.width() + 2, surface_.height() + 2));
  mapped = mapped.intersected(bounds);
  CombineClip(PolygonRegion(mapped.toFillPolygon().toPolygon(), Qt::WindingFill), mode);
}

void DeviceContext::BeginPath() {
  in_path_ = true;
  path_ = QPainterPath();
}

void DeviceContext::AbortPath() {
  in_path_ = false;
  path_ = QPainterPath();
}

void DeviceContext::CloseFigure() {
  if (in_path_) path_.closeSubpath();
}

void DeviceContext::FillPath() {
  in_path_ = false;
  Draw(std::exchange(path_, QPainterPath()), true, false);
}

void DeviceContext::StrokePath() {
  in_path_ = false;
  Draw(std::exchange(path_, QPainterPath()), false, true);
}

void DeviceContext::StrokeAndFillPath() {
  in_path_ = false;
  Draw(std::exchange(path_, QPainterPath()), true, true);
}

void DeviceContext::SelectClipPath(int mode) {
  in_path_ = false;
  QPainterPath p = std::exchange(path_, QPainterPath());
  p.setFillRule(state_.poly_fill == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
  CombineClip(ToSurfaceRegion(p), mode);
}

}  // namespace platform::metafile
