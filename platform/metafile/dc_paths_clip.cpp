// The device context's paths and clip regions.

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

QRegion DeviceContext::SurfaceRegion() const { return QRegion(0, 0, surface_.width(), surface_.height()); }

void DeviceContext::ApplyClip() {
  painter_.resetTransform();
  if (state_.clip)
    painter_.setClipRegion(*state_.clip);
  else
    painter_.setClipping(false);
}

QRegion DeviceContext::ToSurfaceRegion(const QPainterPath& logical) const {
  QPainterPath mapped = Full().map(logical);
  const QRectF box = mapped.controlPointRect();
  if (!Finite(box)) return {};
  const QRectF surface(-1, -1, surface_.width() + 2, surface_.height() + 2);
  if (!surface.contains(box)) {
    QPainterPath bounds;
    bounds.addRect(surface);
    mapped = mapped.intersected(bounds);
  }
  return QRegion(mapped.toFillPolygon().toPolygon(), mapped.fillRule());
}

void DeviceContext::CombineClip(const QRegion& r, int mode) {
  const QRegion current = state_.clip ? *state_.clip : SurfaceRegion();
  work_ += current.rectCount() + r.rectCount();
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
  CombineClip(QRegion(mapped.toFillPolygon().toPolygon(), Qt::WindingFill), mode);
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
