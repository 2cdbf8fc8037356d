// The device context: construction, the saved states and the work budget.

#include "platform/metafile/device_context.h"

#include <algorithm>
#include <cmath>

#include "platform/metafile/dc_internal.h"

namespace platform::metafile {

QColor ToQColor(ColorRef c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

DeviceContext::DeviceContext(QImage& surface, const QTransform& device_to_surface, QPointF pixels_per_mm,
                             const Fonts* fonts)
    : surface_(surface), device_to_surface_(device_to_surface), pixels_per_mm_(pixels_per_mm), fonts_(fonts) {
  // Text is shaped in device units, as the advances the records give were measured: the
  // surface stretches them by its scales.
  const double stretch = std::abs(device_to_surface.m11()) / std::abs(device_to_surface.m22());
  if (std::isfinite(stretch) && stretch > 0) stretch_ = stretch;
  painter_.begin(&surface_);
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform);
}

DeviceContext::~DeviceContext() { painter_.end(); }

void DeviceContext::SaveDC() {
  if (saved_.size() < kMaxMetafileSavedStates) saved_.push_back(state_);
}

void DeviceContext::RestoreDC(int n) {
  const std::int64_t depth = std::int64_t(saved_.size());
  const std::int64_t keep = n < 0 ? depth + n : std::int64_t(n) - 1;  // states left saved
  if (n == 0 || keep < 0 || keep >= depth) return;
  state_ = saved_[std::size_t(keep)];
  saved_.resize(std::size_t(keep));
}

bool DeviceContext::Spend(std::int64_t units) {
  work_ += std::clamp<std::int64_t>(units, 0, kMaxMetafilePixelWork + 1);
  return work_ <= kMaxMetafilePixelWork;
}

bool DeviceContext::Charge(const QRectF& box, double stroke_width, std::int64_t edges) {
  const QRectF visible = box.adjusted(-stroke_width, -stroke_width, stroke_width, stroke_width)
                             .intersected(QRectF(0, 0, surface_.width(), surface_.height()));
  double cost = visible.width() * visible.height();
  if (stroke_width > 0) cost = std::min(cost, 4 * (visible.width() + visible.height()) * (stroke_width + 2));
  // A fill meets each of its edges on every row it covers, so a shape of millions of
  // points costs far more than its area; a stroke walks each edge once.
  const double rows = std::max(1.0, visible.height());
  cost += double(edges) * (stroke_width > 0 ? stroke_width + 2 : rows);
  // The clip region is handed to the painter again for every call, which turns it into
  // spans row by row, in memory of its own each time.
  if (state_.clip && state_.clip->rectCount() > 1) {
    std::int64_t spans = 0;
    for (const QRect& r : *state_.clip) spans += r.height();
    cost += double(state_.clip->rectCount()) + 2.0 * double(spans + surface_.height());
  }
  return Spend(kChargePerCall + std::int64_t(std::min(std::max(cost, 0.0), double(kMaxMetafilePixelWork))));
}

}  // namespace platform::metafile
