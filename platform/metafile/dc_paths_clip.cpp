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

namespace platform::metafile {

// Regions. GDI's regions are lists of rectangles that do not overlap; a file's may, so
// they are filled by the non-zero rule.

std::span<const QRect> DeviceContext::RegionObject(std::int64_t index) const {
  if (index < 0 || std::uint64_t(index) >= objects_.size()) return {};
  const Region* r = std::get_if<Region>(&objects_[std::size_t(index)]);
  return r ? std::span<const QRect>(r->rects) : std::span<const QRect>();
}

bool DeviceContext::BrushNamed(std::int64_t index, bool stock, Brush& brush) {
  if (stock) {
    if (index > 5 && index != 18) return false;
    const Pen pen = state_.pen;
    const Brush selected = state_.brush;
    SelectStockObject(unsigned(index));
    brush = std::exchange(state_.brush, selected);
    state_.pen = pen;
    return true;
  }
  if (index < 0 || std::uint64_t(index) >= objects_.size()) return false;
  const Brush* b = std::get_if<Brush>(&objects_[std::size_t(index)]);
  if (b) brush = *b;
  return b != nullptr;
}

void DeviceContext::FillRects(std::span<const QRect> rects, const Brush& brush, int rop2) {
  if (rects.empty() || in_path_ || Exhausted()) return;
  if (!Spend(std::int64_t(rects.size()) * 4)) return;  // the path of them is made
  QPainterPath p;
  for (const QRect& r : rects) p.addRect(QRectF(r).normalized());
  const State saved = state_;
  state_.brush = brush;
  state_.pen = Pen{5, 0, 0, {}};
  state_.poly_fill = kWinding;
  state_.rop2 = rop2;
  Draw(p, true, false);
  state_.brush = saved.brush;
  state_.pen = saved.pen;
  state_.poly_fill = saved.poly_fill;
  state_.rop2 = saved.rop2;
}

void DeviceContext::FillRegion(std::span<const QRect> rects, std::int64_t brush, bool stock) {
  Brush b;
  if (BrushNamed(brush, stock, b)) FillRects(rects, b, state_.rop2);
}

void DeviceContext::PaintRegion(std::span<const QRect> rects) { FillRects(rects, state_.brush, state_.rop2); }

void DeviceContext::InvertRegion(std::span<const QRect> rects) { FillRects(rects, Brush{0, 0, 0, {}}, 6); }

void DeviceContext::FrameRegion(std::span<const QRect> rects, std::int64_t brush, bool stock, int width, int height) {
  Brush b;
  if (rects.empty() || Exhausted() || !BrushNamed(brush, stock, b)) return;
  // The region is made by uniting its rectangles one by one, each union a walk past the
  // rectangles so far; the border is what is left of it after taking away the region
  // shrunk by the frame's width and height.
  const std::int64_t n = std::int64_t(rects.size());
  if (!Spend(n * (n + 1) / 2 + 16 * n)) return;
  QRegion region;
  for (const QRect& r : rects) region += r.normalized();
  const int w = std::clamp(std::abs(std::max(width, -(1 << 29))), 1, 1 << 29);
  const int h = std::clamp(std::abs(std::max(height, -(1 << 29))), 1, 1 << 29);
  const QRegion inner =
      region & region.translated(w, 0) & region.translated(-w, 0) & region.translated(0, h) & region.translated(0, -h);
  const QRegion frame = region - inner;
  const std::vector<QRect> band(frame.begin(), frame.end());
  FillRects(band, b, state_.rop2);
}

void DeviceContext::SelectClipRegion(std::span<const QRect> rects) {
  if (rects.empty()) {
    RemoveClip();
    return;
  }
  if (!Spend(std::int64_t(rects.size()) * 4)) return;
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  for (const QRect& r : rects) p.addRect(QRectF(r).normalized());
  CombineClip(ToSurfaceRegion(p), kRgnCopy);
}

}  // namespace platform::metafile
