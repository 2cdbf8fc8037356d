// The device context's mapping: map modes, window and viewport, world transform.

#include <algorithm>
#include <cmath>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

QTransform DeviceContext::Full() const {
  const Mapping& m = state_.map;
  const double sx = m.vex / m.wex;
  const double sy = m.vey / m.wey;
  const QTransform page_to_device(sx, 0, 0, sy, m.vox - m.wox * sx, m.voy - m.woy * sy);
  return state_.world * page_to_device * device_to_surface_;
}

void DeviceContext::EndIfUnmapped() {
  // Nothing can be drawn through a mapping that overflows: the drawing ends here, before
  // any record decodes what it would draw.
  if (!Finite(Full())) work_ = std::max(work_, kMaxMetafilePixelWork + 1);
}

void DeviceContext::SetMapMode(int mode) {
  if (mode < kMmText || mode > kMmAnisotropic) return;
  Mapping& m = state_.map;
  m.mode = mode;
  // Millimetres per logical unit of the fixed modes; their y axis points up.
  double mm = 0;
  switch (mode) {
    case kMmText:
      m.wex = m.wey = m.vex = m.vey = 1;
      EndIfUnmapped();
      return;
    case kMmLoMetric:
      mm = 0.1;
      break;
    case kMmHiMetric:
      mm = 0.01;
      break;
    case kMmLoEnglish:
      mm = 0.254;
      break;
    case kMmHiEnglish:
      mm = 0.0254;
      break;
    case kMmTwips:
      mm = 25.4 / 1440;
      break;
    default:
      FixIsotropic();  // isotropic and anisotropic keep the extents they inherit
      EndIfUnmapped();
      return;
  }
  m.wex = m.wey = 1;
  m.vex = mm * pixels_per_mm_.x();
  m.vey = -mm * pixels_per_mm_.y();
  EndIfUnmapped();
}

void DeviceContext::FixIsotropic() {
  Mapping& m = state_.map;
  if (m.mode != kMmIsotropic) return;
  // Equal units on both axes: the viewport extent shrinks on the axis that scales more.
  const double xs = std::abs(m.vex / m.wex);
  const double ys = std::abs(m.vey / m.wey);
  if (xs > ys)
    m.vex = std::copysign(std::abs(m.wex) * ys, m.vex);
  else if (ys > xs)
    m.vey = std::copysign(std::abs(m.wey) * xs, m.vey);
}

void DeviceContext::SetWindowOrg(double x, double y) {
  state_.map.wox = x;
  state_.map.woy = y;
  EndIfUnmapped();
}

void DeviceContext::SetWindowExt(double x, double y) {
  Mapping& m = state_.map;
  if (x == 0 || y == 0 || (m.mode != kMmIsotropic && m.mode != kMmAnisotropic)) return;
  m.wex = x;
  m.wey = y;
  FixIsotropic();
  EndIfUnmapped();
}

void DeviceContext::SetViewportOrg(double x, double y) {
  state_.map.vox = x;
  state_.map.voy = y;
  EndIfUnmapped();
}

void DeviceContext::SetViewportExt(double x, double y) {
  Mapping& m = state_.map;
  if (x == 0 || y == 0 || (m.mode != kMmIsotropic && m.mode != kMmAnisotropic)) return;
  m.vex = x;
  m.vey = y;
  FixIsotropic();
  EndIfUnmapped();
}

void DeviceContext::OffsetWindowOrg(double dx, double dy) { SetWindowOrg(state_.map.wox + dx, state_.map.woy + dy); }

void DeviceContext::OffsetViewportOrg(double dx, double dy) {
  SetViewportOrg(state_.map.vox + dx, state_.map.voy + dy);
}

void DeviceContext::ScaleWindowExt(double xnum, double xden, double ynum, double yden) {
  if (xden == 0 || yden == 0) return;
  SetWindowExt(state_.map.wex * xnum / xden, state_.map.wey * ynum / yden);
}

void DeviceContext::ScaleViewportExt(double xnum, double xden, double ynum, double yden) {
  if (xden == 0 || yden == 0) return;
  SetViewportExt(state_.map.vex * xnum / xden, state_.map.vey * ynum / yden);
}

void DeviceContext::ModifyWorldTransform(const QTransform& m, int mode) {
  if (!Finite(m)) return;
  switch (mode) {
    case 1:
      state_.world.reset();
      break;
    case 2:  // MWT_LEFTMULTIPLY: the new transform acts first
      state_.world = m * state_.world;
      break;
    case 3:
      state_.world = state_.world * m;
      break;
    case 4:
      state_.world = m;
      break;
    default:
      break;
  }
  EndIfUnmapped();
}

}  // namespace platform::metafile
