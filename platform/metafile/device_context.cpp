#include "platform/metafile/device_context.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace platform::metafile {

QColor ToQColor(ColorRef c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

namespace {

constexpr std::int64_t kChargePerCall = 64;  // fixed cost of one drawing call, in pixels
// Work that a drawing's area does not show, in the same units (one surface pixel filled,
// a few nanoseconds): laying out and drawing one character takes about 0.8 µs, decoding
// and drawing one pixel of a bitmap about 10 ns.
constexpr std::int64_t kChargePerCharacter = 128;
constexpr std::int64_t kChargePerBitmapPixel = 2;

bool Finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}
bool Finite(const QTransform& t) {
  for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
    if (!std::isfinite(v)) return false;
  return true;
}

Qt::BrushStyle HatchStyle(unsigned hatch) {
  switch (hatch) {
    case 0:
      return Qt::HorPattern;
    case 1:
      return Qt::VerPattern;
    case 2:
      return Qt::FDiagPattern;
    case 3:
      return Qt::BDiagPattern;
    case 4:
      return Qt::CrossPattern;
    default:
      return Qt::DiagCrossPattern;
  }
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

double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

}  // namespace

DeviceContext::DeviceContext(QImage& surface, const QTransform& device_to_surface, QPointF pixels_per_mm,
                             const Fonts* fonts)
    : surface_(surface), device_to_surface_(device_to_surface), pixels_per_mm_(pixels_per_mm), fonts_(fonts) {
  painter_.begin(&surface_);
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform);
}

DeviceContext::~DeviceContext() { painter_.end(); }

// ---------------------------------------------------------------------------------------
// Mapping

QTransform DeviceContext::Full() const {
  const Mapping& m = state_.map;
  const double sx = m.vex / m.wex;
  const double sy = m.vey / m.wey;
  const QTransform page_to_device(sx, 0, 0, sy, m.vox - m.wox * sx, m.voy - m.woy * sy);
  return state_.world * page_to_device * device_to_surface_;
}

void DeviceContext::SetMapMode(int mode) {
  if (viewport_locked_ || mode < kMmText || mode > kMmAnisotropic) return;
  Mapping& m = state_.map;
  m.mode = mode;
  // Millimetres per logical unit of the fixed modes; their y axis points up.
  double mm = 0;
  switch (mode) {
    case kMmText:
      m.wex = m.wey = m.vex = m.vey = 1;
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
      return;
  }
  m.wex = m.wey = 1;
  m.vex = mm * pixels_per_mm_.x();
  m.vey = -mm * pixels_per_mm_.y();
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
}

void DeviceContext::SetWindowExt(double x, double y) {
  Mapping& m = state_.map;
  if (x == 0 || y == 0 || (m.mode != kMmIsotropic && m.mode != kMmAnisotropic)) return;
  m.wex = x;
  m.wey = y;
  FixIsotropic();
}

void DeviceContext::SetViewportOrg(double x, double y) {
  if (viewport_locked_) return;
  state_.map.vox = x;
  state_.map.voy = y;
}

void DeviceContext::SetViewportExt(double x, double y) {
  Mapping& m = state_.map;
  if (viewport_locked_ || x == 0 || y == 0 || (m.mode != kMmIsotropic && m.mode != kMmAnisotropic)) return;
  m.vex = x;
  m.vey = y;
  FixIsotropic();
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
}

// ---------------------------------------------------------------------------------------
// Objects and state

void DeviceContext::ResizeObjectTable(std::size_t size) { objects_.resize(std::min(size, kMaxMetafileObjects)); }

void DeviceContext::CreateObject(std::int64_t index, Object object) {
  // A pattern brush has decoded its bitmap; one that passes the budget ends the drawing.
  if (const Brush* b = std::get_if<Brush>(&object); b && !b->pattern.isNull())
    Spend(std::int64_t(b->pattern.width()) * b->pattern.height() * kChargePerBitmapPixel);
  if (index < 0) {
    const auto free = std::find_if(objects_.begin(), objects_.end(),
                                   [](const Object& o) { return std::holds_alternative<std::monostate>(o); });
    if (free != objects_.end()) *free = std::move(object);
    return;
  }
  if (std::uint64_t(index) < objects_.size()) objects_[std::size_t(index)] = std::move(object);
}

void DeviceContext::SelectObject(std::int64_t index) {
  if (index < 0 || std::uint64_t(index) >= objects_.size()) return;
  const Object& o = objects_[std::size_t(index)];
  if (const Pen* p = std::get_if<Pen>(&o)) state_.pen = *p;
  if (const Brush* b = std::get_if<Brush>(&o)) state_.brush = *b;
  if (const Font* f = std::get_if<Font>(&o)) state_.font = *f;
}

void DeviceContext::SelectStockObject(unsigned id) {
  constexpr ColorRef kBrushes[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (id <= 4) state_.brush = Brush{0, kBrushes[id], 0, {}};
  if (id == 5) state_.brush = Brush{1, 0, 0, {}};
  if (id == 6) state_.pen = Pen{0, 0, 0xFFFFFF, {}};
  if (id == 7) state_.pen = Pen{0, 0, 0, {}};
  if (id == 8) state_.pen = Pen{5, 0, 0, {}};
  if (id >= 10 && id <= 17) state_.font = Font{};
  if (id == 18) state_.brush = Brush{0, 0xFFFFFF, 0, {}};  // DC_BRUSH
  if (id == 19) state_.pen = Pen{0, 0, 0, {}};             // DC_PEN
}

void DeviceContext::DeleteObject(std::int64_t index) {
  // What is selected stays in use: the state holds its own copy.
  if (index >= 0 && std::uint64_t(index) < objects_.size()) objects_[std::size_t(index)] = std::monostate{};
}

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

// ---------------------------------------------------------------------------------------
// Pens, brushes, raster operations, clip

QPen DeviceContext::MakePen(bool& visible) {
  const Pen& p = state_.pen;
  const unsigned style = p.style & 0xF;
  visible = style != 5;  // PS_NULL
  QPen pen(ToQColor(p.color));
  const QTransform t = Full();
  const double scale = std::sqrt(std::abs(t.determinant()));
  const bool geometric = (p.style & 0xF0000) == 0x10000;
  const double surface_width = p.width * scale;
  if (p.width <= 0 || surface_width <= 1) {
    pen.setCosmetic(true);
    pen.setWidthF(1);
  } else {
    pen.setWidthF(p.width);
  }
  switch (p.style & 0xF00) {
    case 0x100:
      pen.setCapStyle(Qt::SquareCap);
      break;
    case 0x200:
      pen.setCapStyle(Qt::FlatCap);
      break;
    default:
      pen.setCapStyle(Qt::RoundCap);
  }
  switch (p.style & 0xF000) {
    case 0x1000:
      pen.setJoinStyle(Qt::BevelJoin);
      break;
    case 0x2000:
      pen.setJoinStyle(Qt::MiterJoin);
      pen.setMiterLimit(std::clamp(state_.miter_limit, 1.0, 100.0));
      break;
    default:
      pen.setJoinStyle(Qt::RoundJoin);
  }
  // Cosmetic pens wider than a pixel draw solid, as GDI draws them.
  if (!geometric && surface_width > 1) return pen;
  switch (style) {
    case 1:
      pen.setStyle(Qt::DashLine);
      break;
    case 2:
    case 8:
      pen.setStyle(Qt::DotLine);
      break;
    case 3:
      pen.setStyle(Qt::DashDotLine);
      break;
    case 4:
      pen.setStyle(Qt::DashDotDotLine);
      break;
    case 7: {
      // Entries are logical units for a geometric pen, pixels for a cosmetic one; Qt's are
      // pen widths.
      const double unit = pen.isCosmetic() ? 1.0 : p.width;
      QList<qreal> pattern;
      for (double d : p.dashes) pattern.push_back(std::max(d / unit, 0.1));
      if (pattern.size() % 2) pattern.push_back(pattern.back());
      if (!pattern.empty()) pen.setDashPattern(pattern);
      break;
    }
    default:
      break;
  }
  return pen;
}

bool DeviceContext::MakeBrush(QBrush& brush, bool& hatched_opaque) {
  const Brush& b = state_.brush;
  hatched_opaque = false;
  switch (b.style) {
    case 1:  // BS_NULL
      return false;
    case 2:
      brush = QBrush(ToQColor(b.color), HatchStyle(b.hatch));
      hatched_opaque = state_.bk_mode == kOpaque;
      return true;
    case 3:
    case 5:
    case 6:
      if (!b.pattern.isNull()) {
        // One pattern pixel is one device pixel, as GDI tiles patterns in device space.
        brush = QBrush(b.pattern);
        const QTransform inverse = Full().inverted();
        brush.setTransform(device_to_surface_ * inverse);
        return true;
      }
      brush = QBrush(ToQColor(b.color));
      return true;
    default:
      brush = QBrush(ToQColor(b.color));
      return true;
  }
}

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

// ---------------------------------------------------------------------------------------
// Drawing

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
  return Spend(kChargePerCall + std::int64_t(std::min(std::max(cost, 0.0), double(kMaxMetafilePixelWork))));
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
  Charge(r, 0);
  ApplyClip();
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.fillRect(r, ToQColor(c));
}

// ---------------------------------------------------------------------------------------
// Paths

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

// ---------------------------------------------------------------------------------------
// Text and bitmaps

void DeviceContext::TextOut(QPointF p, const QString& text, const TextOptions& options) {
  if (Exhausted() || in_path_) return;
  const QTransform t = Full();
  if (!Finite(t)) return;
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.setRenderHint(QPainter::Antialiasing);
  if (options.opaque && Finite(options.rect)) {
    QPainterPath box;
    box.addRect(options.rect.normalized());
    Charge(t.mapRect(options.rect.normalized()), 0);
    ApplyClip();
    painter_.setTransform(t);
    painter_.fillPath(box, ToQColor(state_.bk_color));
  }
  if (text.isEmpty() || !fonts_) return;
  // Each character is measured and drawn, wherever it lands: a text that passes the
  // budget is neither laid out nor drawn.
  if (!Spend(std::int64_t(text.size()) * kChargePerCharacter)) return;

  const bool update_cp = state_.text_align & kTaUpdateCp;
  const QPointF origin = update_cp ? state_.position : p;
  const QPointF anchor = t.map(origin);
  const double sx = std::hypot(t.m11(), t.m12());  // surface pixels per logical unit
  const double sy = std::hypot(t.m21(), t.m22());
  const Font& f = state_.font;
  const double height =
      f.height != 0 ? std::abs(f.height) * sy : 16 * std::sqrt(std::abs(device_to_surface_.determinant()));
  const double limit = 4.0 * (surface_.width() + surface_.height());
  if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y()) || !(height >= 0.5) || height > limit) return;

  // The font is made at a whole pixel size of at least 8 and scaled to the height wanted.
  const int pixel_size = int(std::clamp(std::lround(height), 8L, 2048L));
  QFont font(f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face);
  font.setPixelSize(pixel_size);
  font.setWeight(QFont::Weight(std::clamp(f.weight == 0 ? 400 : f.weight, 1, 1000)));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strike_out);
  const QFontMetricsF fm(font);
  // A positive height is the cell (ascent + descent), a negative one the character alone.
  double k = height / pixel_size;
  if (f.height > 0 && fm.height() > 0) k = height / fm.height();
  double xk = k;
  if (f.width > 0 && fm.averageCharWidth() > 0) xk = f.width * sx / fm.averageCharWidth();

  // Advances in font pixels.
  std::vector<double> advance(std::size_t(text.size()));
  double total = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const double a =
        std::size_t(i) < options.dx.size() ? options.dx[std::size_t(i)] * sx / xk : fm.horizontalAdvance(text.at(i));
    advance[std::size_t(i)] = a;
    total += a;
  }
  if (!std::isfinite(total)) return;
  double x = 0;
  if ((state_.text_align & kTaCenter) == kTaCenter)
    x = -total / 2;
  else if (state_.text_align & kTaRight)
    x = -total;
  double baseline = fm.ascent();
  if ((state_.text_align & kTaBaseline) == kTaBaseline)
    baseline = 0;
  else if (state_.text_align & kTaBottom)
    baseline = -fm.descent();

  double angle = -f.escapement / 10.0;
  if (std::abs(t.m12()) > 1e-9 * std::abs(t.m11())) angle += Degrees(std::atan2(t.m12(), t.m11()));
  QTransform frame;
  frame.translate(anchor.x(), anchor.y());
  frame.rotate(angle);
  frame.scale(xk, k);
  const QRectF box(x, baseline - fm.ascent(), total, fm.height());
  Charge(frame.mapRect(box), 0);

  ApplyClip();
  if (options.clipped && Finite(options.rect)) {
    QPainterPath clip;
    clip.addRect(options.rect.normalized());
    painter_.setClipRegion(ToSurfaceRegion(clip), state_.clip ? Qt::IntersectClip : Qt::ReplaceClip);
  }
  painter_.setTransform(frame);
  if (state_.bk_mode == kOpaque && !options.opaque) painter_.fillRect(box, ToQColor(state_.bk_color));
  painter_.setFont(font);
  painter_.setPen(ToQColor(state_.text_color));
  if (options.dx.empty()) {
    painter_.drawText(QPointF(x, baseline), text);
  } else {
    for (qsizetype i = 0; i < text.size(); ++i) {
      painter_.drawText(QPointF(x, baseline), QString(text.at(i)));
      x += advance[std::size_t(i)];
    }
  }
  if (update_cp) {
    const double dx_logical = (total * xk) / std::max(sx, 1e-12);
    state_.position = origin + QPointF(dx_logical, 0);
  }
}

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
