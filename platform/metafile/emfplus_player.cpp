// The EMF+ player. Offsets below are from the start of a record's data (after its type,
// flags, size and data size); flags are the record header's 16 bits.
#include "platform/metafile/emfplus_player.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/limits.h"
#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"
#include "platform/metafile/records.h"
#include "platform/metafile/text.h"

namespace platform::metafile {

namespace {

using plus::Data;
using plus::kChargePerPoint;
using Rec = EmfPlusRecord;

// Flags of the drawing records.
constexpr std::uint16_t kColorBrush = 0x8000;  // S: the brush field is an ARGB colour
constexpr std::uint16_t kCompressed = 0x4000;  // C: 16-bit integer coordinates
constexpr std::uint16_t kRelative = 0x0800;    // P: relative coordinates
constexpr std::uint16_t kClosed = 0x2000;      // L: DrawLines closes; W: winding fill
constexpr std::uint16_t kAppend = 0x2000;      // A: the matrix is applied after the world
constexpr std::uint16_t kContinued = 0x8000;   // C of an Object record

// What one EMF+ record costs besides its drawing (each point it carries: kChargePerPoint).
constexpr std::int64_t kChargePerRecord = 4;
// Curves are flattened by QPainter into segments: each cardinal-spline segment is a
// Bézier of this many segments' work.
constexpr std::int64_t kChargePerCurveSegment = 32;

bool Sane(const QTransform& m) {
  for (double v : {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()})
    if (!std::isfinite(v) || std::abs(v) > 1e9) return false;
  return true;
}

QTransform Matrix(const Data& d, std::size_t at) {
  return QTransform(d.F(at), d.F(at + 4), d.F(at + 8), d.F(at + 12), d.F(at + 16), d.F(at + 20));
}

// `count` rectangles at `at`, 16-bit or float.
std::vector<QRectF> Rects(const Data& d, std::size_t at, std::size_t count, bool compressed) {
  const std::size_t each = compressed ? 8 : 16;
  std::vector<QRectF> rects;
  if (at > d.Size() || count > (d.Size() - at) / each) return rects;
  rects.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t p = at + i * each;
    rects.push_back(compressed ? QRectF(d.I16(p), d.I16(p + 2), d.I16(p + 4), d.I16(p + 6)) : d.RectF(p));
  }
  return rects;
}

QRectF RectAt(const Data& d, std::size_t at, bool compressed) {
  const std::vector<QRectF> r = Rects(d, at, 1, compressed);
  return r.empty() ? QRectF() : r[0];
}

// A cardinal spline through `pts` as Béziers: each segment's control points lie a third
// of `tension` times the chord of its neighbours from its ends.
QPainterPath Curve(const std::vector<QPointF>& pts, double tension, std::size_t first, std::size_t segments,
                   bool closed) {
  QPainterPath path;
  const std::size_t n = pts.size();
  if (n < 2) return path;
  auto at = [&](std::ptrdiff_t i) {
    if (closed) return pts[std::size_t((i % std::ptrdiff_t(n) + std::ptrdiff_t(n)) % std::ptrdiff_t(n))];
    return pts[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1))];
  };
  const double k = tension / 3;
  path.moveTo(at(std::ptrdiff_t(first)));
  for (std::size_t s = 0; s < segments; ++s) {
    const std::ptrdiff_t i = std::ptrdiff_t(first + s);
    const QPointF p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    path.cubicTo(p1 + k * (p2 - p0), p2 - k * (p3 - p1), p2);
  }
  if (closed) path.closeSubpath();
  return path;
}

// An arc of the ellipse in `box` from `start` degrees through `sweep` (clockwise on the
// surface, as GDI+ counts them).
QPainterPath ArcPath(const QRectF& box, double start, double sweep, bool pie) {
  QPainterPath path;
  if (pie)
    path.moveTo(box.center());
  else
    path.arcMoveTo(box, -start);
  path.arcTo(box, -start, -std::clamp(sweep, -360.0, 360.0));
  if (pie) path.closeSubpath();
  return path;
}

}  // namespace

bool IsEmfPlusComment(std::span<const std::uint8_t> record) {
  const LeReader r(record);
  std::uint32_t type = 0, id = 0;
  return record.size() >= 16 && r.U32(0, type) && type == Number(EmfRecord::GdiComment) && r.U32(12, id) &&
         id == kEmfPlusComment;
}

EmfPlusPlayer::EmfPlusPlayer(DeviceContext& dc, int depth, std::size_t file_bytes)
    : dc_(dc), depth_(depth), file_bytes_(file_bytes) {}

void EmfPlusPlayer::PlayComment(std::span<const std::uint8_t> record) {
  WalkEmfPlusRecords(record, [&](std::uint16_t type, std::uint16_t flags, std::span<const std::uint8_t> data) {
    if (++records_ > kMaxMetafileRecords || !dc_.Spend(kChargePerRecord)) return false;
    Play(type, flags, Data(data));
    return !dc_.Exhausted();
  });
}

QTransform EmfPlusPlayer::Full() const {
  const double page_x = state_.page_scale * plus::UnitPixels(state_.page_unit, dpi_x_);
  const double page_y = state_.page_scale * plus::UnitPixels(state_.page_unit, dpi_y_);
  return state_.world * QTransform::fromScale(page_x, page_y) * device_to_surface_;
}

template <class T>
const T* EmfPlusPlayer::ObjectOf(std::uint32_t id) const {
  return id < objects_.size() ? std::get_if<T>(&objects_[id]) : nullptr;
}

std::optional<QBrush> EmfPlusPlayer::BrushOf(bool is_color, std::uint32_t id) const {
  if (is_color) return QBrush(plus::Argb(id));
  if (const plus::Brush* b = ObjectOf<plus::Brush>(id)) return b->brush;
  return std::nullopt;
}

const plus::Pen* EmfPlusPlayer::PenOf(std::uint32_t id) const { return ObjectOf<plus::Pen>(id); }

bool EmfPlusPlayer::Prepare(const QRectF& box, double stroke_px, std::int64_t edges) {
  if (dc_.Exhausted() || !Finite(box)) return false;
  if (!dc_.ChargeDrawing(box, stroke_px, edges)) return false;
  // The clip region is turned into spans for every call, as the device context's is.
  if (state_.clip && state_.clip->rectCount() > 1) {
    std::int64_t spans = 0;
    for (const QRect& r : *state_.clip) spans += r.height();
    if (!dc_.Spend(state_.clip->rectCount() + 2 * (spans + dc_.SurfaceSize().height()))) return false;
  }
  QPainter& p = dc_.Painter();
  p.resetTransform();
  if (state_.clip)
    p.setClipRegion(*state_.clip);
  else
    p.setClipping(false);
  p.setRenderHint(QPainter::Antialiasing);
  p.setCompositionMode(state_.copy ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
  return true;
}

void EmfPlusPlayer::Fill(QPainterPath path, const QBrush& brush, Qt::FillRule rule) {
  const QTransform t = Full();
  if (path.isEmpty() || !Finite(t)) return;
  if (!Prepare(t.mapRect(path.controlPointRect()), 0, path.elementCount())) return;
  path.setFillRule(rule);
  dc_.Painter().setTransform(t);
  dc_.Painter().fillPath(path, brush);
}

void EmfPlusPlayer::Stroke(const QPainterPath& path, const plus::Pen& pen) {
  const QTransform t = Full();
  if (path.isEmpty() || !Finite(t)) return;
  QPen qp(pen.brush, pen.width);
  const double scale = std::sqrt(std::abs(t.determinant()));
  // A width in device units is as many surface pixels as those make; a line thinner than
  // a pixel of the drawing's device is drawn as the GDI records draw it.
  const bool device_units = pen.unit != plus::kUnitWorld;
  const double width = device_units ? pen.width * plus::UnitPixels(pen.unit, dpi_x_) *
                                          std::sqrt(std::abs(device_to_surface_.determinant()))
                                    : pen.width;
  const double stroke_px = std::max(1.0, dc_.FitPenWidth(qp, width, scale, device_units));
  qp.setCapStyle(pen.cap);
  qp.setJoinStyle(pen.join);
  qp.setMiterLimit(pen.miter);
  if (pen.style == Qt::CustomDashLine) qp.setDashPattern(pen.dashes);
  if (!Prepare(t.mapRect(path.controlPointRect()), stroke_px, path.elementCount())) return;
  if (!dc_.Spend(dc_.StrokeCost(path, t, qp, stroke_px, false))) return;
  dc_.Painter().setTransform(t);
  dc_.Painter().strokePath(path, qp);
}

void EmfPlusPlayer::FillSurfaceRegion(const QRegion& region, const QBrush& brush) {
  const QTransform t = Full();
  bool invertible = false;
  const QTransform back = t.inverted(&invertible);
  if (region.isEmpty() || !invertible || !Finite(t)) return;
  const QRegion r = state_.clip ? region & *state_.clip : region;
  // The region is handed to the painter, which makes spans of it.
  std::int64_t spans = 0;
  for (const QRect& part : r) spans += part.height();
  if (!dc_.Spend(region.rectCount() + 2 * spans) || !Prepare(QRectF(r.boundingRect()), 0, 4)) return;
  QPainter& p = dc_.Painter();
  p.setClipRegion(r);
  p.setTransform(t);
  QPainterPath box;
  box.addPolygon(back.map(QPolygonF(QRectF(r.boundingRect()))));
  p.fillPath(box, brush);
}

QRegion EmfPlusPlayer::ToSurfaceRegion(const QPainterPath& world) {
  if (!dc_.Spend(world.elementCount() * kChargePerPoint)) return {};
  QPainterPath mapped = Full().map(world);
  const QRectF box = mapped.controlPointRect();
  if (!Finite(box)) return {};
  const QSize size = dc_.SurfaceSize();
  const QRectF surface(-1, -1, size.width() + 2, size.height() + 2);
  if (!surface.contains(box)) {
    QPainterPath bounds;
    bounds.addRect(surface);
    mapped = mapped.intersected(bounds);
  }
  return dc_.ChargedRegion(mapped.toFillPolygon().toPolygon(), mapped.fillRule());
}

std::optional<QRegion> EmfPlusPlayer::RegionOnSurface(const plus::Region& r, int node, int depth) {
  if (node < 0 || std::size_t(node) >= r.nodes.size() || depth > 64) return std::nullopt;
  const plus::Region::Node& n = r.nodes[std::size_t(node)];
  const QRegion all(QRect(QPoint(0, 0), dc_.SurfaceSize()));
  switch (n.kind) {
    case plus::Region::kRect: {
      QPainterPath p;
      p.addRect(n.rect.normalized());
      return ToSurfaceRegion(p);
    }
    case plus::Region::kPath:
      return ToSurfaceRegion(n.path);
    case plus::Region::kEmpty:
      return QRegion();
    case plus::Region::kInfinite:
      return all;
    default:
      break;
  }
  const std::optional<QRegion> a = RegionOnSurface(r, n.left, depth + 1);
  const std::optional<QRegion> b = RegionOnSurface(r, n.right, depth + 1);
  if (!a || !b || !dc_.Spend(a->rectCount() + b->rectCount())) return std::nullopt;
  switch (n.kind) {
    case plus::Region::kAnd:
      return *a & *b;
    case plus::Region::kUnion:
      return *a | *b;
    case plus::Region::kXor:
      return *a ^ *b;
    case plus::Region::kExclude:
      return *a - *b;
    case plus::Region::kComplement:
      return *b - *a;
    default:
      return std::nullopt;
  }
}

void EmfPlusPlayer::CombineClip(const QRegion& r, std::uint32_t mode) {
  const QRegion current = state_.clip ? *state_.clip : QRegion(QRect(QPoint(0, 0), dc_.SurfaceSize()));
  if (!dc_.Spend(current.rectCount() + r.rectCount())) return;
  switch (mode) {
    case 0:
      state_.clip = r;
      break;
    case 1:
      state_.clip = current & r;
      break;
    case 2:
      state_.clip = current | r;
      break;
    case 3:
      state_.clip = current ^ r;
      break;
    case 4:
      state_.clip = current - r;
      break;
    case 5:
      state_.clip = r - current;
      break;
    default:
      break;
  }
}

void EmfPlusPlayer::Restore(std::uint32_t index) {
  if (!dc_.Spend(std::int64_t(saved_.size()))) return;  // the states are searched
  for (std::size_t i = saved_.size(); i-- > 0;) {
    if (saved_[i].index != index) continue;
    state_ = saved_[i].state;
    saved_.resize(i);
    return;
  }
}

void EmfPlusPlayer::ObjectRecord(std::uint16_t flags, const Data& d) {
  const int id = flags & 0xFF, type = (flags >> 8) & 0x7F;
  std::span<const std::uint8_t> bytes = d.From(0);
  std::vector<std::uint8_t> whole;
  if (flags & kContinued) {
    // A part of an object: its total size first. The parts are gathered, their copying
    // charged, until they make the whole.
    const std::uint32_t total = d.U(0);
    const std::span<const std::uint8_t> part = d.From(4);
    if (pending_.id != id || pending_.type != type || pending_.total != total) pending_ = Pending{id, type, total, {}};
    if (total > file_bytes_ || part.size() > total - pending_.bytes.size() ||
        !dc_.Spend(std::int64_t(part.size()) / 8)) {
      pending_ = Pending{};
      return;
    }
    pending_.bytes.insert(pending_.bytes.end(), part.begin(), part.end());
    if (pending_.bytes.size() < total) return;
    whole = std::move(pending_.bytes);
    pending_ = Pending{};
    bytes = whole;
  } else if (pending_.id == id && pending_.type == type) {
    // The last part of an object whose writer leaves the flag off it.
    if (bytes.size() <= pending_.total - pending_.bytes.size() && dc_.Spend(std::int64_t(bytes.size()) / 8)) {
      whole = std::move(pending_.bytes);
      whole.insert(whole.end(), bytes.begin(), bytes.end());
      bytes = whole;
    }
    pending_ = Pending{};
  }
  if (std::size_t(id) >= objects_.size()) return;
  objects_[std::size_t(id)] = plus::ReadObject(type, bytes, dc_);
}

void EmfPlusPlayer::Play(std::uint16_t type, std::uint16_t flags, const Data& d) {
  const bool compressed = flags & kCompressed, relative = flags & kRelative, color = flags & kColorBrush;
  const std::uint32_t object = flags & 0xFF;
  if (type == Number(Rec::Header)) {
    // Version, flags, logical dpi: the file is drawn by its EMF+ records from here.
    const double dx = d.I(8), dy = d.I(12);
    dpi_x_ = dx > 0 && dx < 1e5 ? dx : 96;
    dpi_y_ = dy > 0 && dy < 1e5 ? dy : 96;
    device_to_surface_ = dc_.DeviceToSurface();
    in_force_ = true;
    return;
  }
  if (!in_force_) return;
  if (type == Number(Rec::GetDc)) {
    gdi_open_ = true;
    return;
  }
  // The GDI records' turn ends at the next EMF+ record that draws.
  if ((type >= Number(Rec::Clear) && type <= Number(Rec::DrawString)) || type == Number(Rec::DrawDriverString) ||
      type == Number(Rec::StrokeFillPath))
    gdi_open_ = false;
  switch (Rec(type)) {
    case Rec::DefineObject:
      ObjectRecord(flags, d);
      break;
    case Rec::Clear: {
      if (!Prepare(QRectF(QPointF(0, 0), dc_.SurfaceSize()), 0, 0)) return;
      dc_.Painter().fillRect(QRect(QPoint(0, 0), dc_.SurfaceSize()), plus::Argb(d.U(0)));
      break;
    }
    case Rec::FillRects:
    case Rec::DrawRects: {
      const bool fill = type == Number(Rec::FillRects);
      const std::size_t at = fill ? 8 : 4;
      const std::uint32_t count = d.U(at - 4);
      if (!dc_.Spend(std::int64_t(std::min<std::uint32_t>(count, std::uint32_t(d.Size()))) * kChargePerPoint)) return;
      const std::vector<QRectF> rects = Rects(d, at, count, compressed);
      QPainterPath path;
      for (const QRectF& r : rects) path.addRect(r);
      if (fill) {
        if (const std::optional<QBrush> b = BrushOf(color, d.U(0))) Fill(path, *b, Qt::WindingFill);
      } else if (const plus::Pen* pen = PenOf(object)) {
        Stroke(path, *pen);
      }
      break;
    }
    case Rec::FillPolygon:
    case Rec::DrawLines:
    case Rec::DrawBeziers: {
      const bool fill = type == Number(Rec::FillPolygon);
      const std::size_t at = fill ? 8 : 4;
      const std::uint32_t count = d.U(at - 4);
      if (count > d.Size() || !dc_.Spend(std::int64_t(count) * kChargePerPoint)) return;
      const std::vector<QPointF> pts = plus::ReadPoints(d, at, count, compressed, relative);
      if (pts.empty()) return;
      QPainterPath path(pts[0]);
      if (type == Number(Rec::DrawBeziers)) {
        for (std::size_t i = 1; i + 2 < pts.size(); i += 3) path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
      } else {
        for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
      }
      if (fill) {
        path.closeSubpath();
        if (const std::optional<QBrush> b = BrushOf(color, d.U(0))) Fill(path, *b);
      } else if (const plus::Pen* pen = PenOf(object)) {
        if (type == Number(Rec::DrawLines) && (flags & kClosed)) path.closeSubpath();
        Stroke(path, *pen);
      }
      break;
    }
    case Rec::FillEllipse:
    case Rec::DrawEllipse: {
      const bool fill = type == Number(Rec::FillEllipse);
      QPainterPath path;
      path.addEllipse(RectAt(d, fill ? 4 : 0, compressed));
      if (fill) {
        if (const std::optional<QBrush> b = BrushOf(color, d.U(0))) Fill(path, *b);
      } else if (const plus::Pen* pen = PenOf(object)) {
        Stroke(path, *pen);
      }
      break;
    }
    case Rec::FillPie:
    case Rec::DrawPie:
    case Rec::DrawArc: {
      const bool fill = type == Number(Rec::FillPie);
      const std::size_t at = fill ? 4 : 0;
      const QPainterPath path =
          ArcPath(RectAt(d, at + 8, compressed), d.F(at), d.F(at + 4), type != Number(Rec::DrawArc));
      if (fill) {
        if (const std::optional<QBrush> b = BrushOf(color, d.U(0))) Fill(path, *b);
      } else if (const plus::Pen* pen = PenOf(object)) {
        Stroke(path, *pen);
      }
      break;
    }
    case Rec::FillRegion: {
      const plus::Region* r = ObjectOf<plus::Region>(object);
      const std::optional<QBrush> b = BrushOf(color, d.U(0));
      if (!r || !b) return;
      if (const std::optional<QRegion> region = RegionOnSurface(*r, 0, 0)) FillSurfaceRegion(*region, *b);
      break;
    }
    case Rec::FillPath:
    case Rec::DrawPath:
    case Rec::StrokeFillPath: {
      const plus::Path* p = ObjectOf<plus::Path>(object);
      if (!p) return;
      if (type == Number(Rec::DrawPath)) {
        if (const plus::Pen* pen = PenOf(d.U(0))) Stroke(p->path, *pen);
      } else if (const std::optional<QBrush> b = BrushOf(color, d.U(0))) {
        Fill(p->path, *b);
      }
      break;
    }
    case Rec::FillClosedCurve:
    case Rec::DrawClosedCurve:
    case Rec::DrawCurve: {
      // Fill: brush, tension, count; draw closed: tension, count; draw: tension, offset,
      // segments, count.
      const bool fill = type == Number(Rec::FillClosedCurve), open = type == Number(Rec::DrawCurve);
      const std::size_t at = fill ? 4 : 0;
      const std::size_t count_at = open ? 12 : at + 4;
      const std::uint32_t count = d.U(count_at);
      if (count > d.Size() || !dc_.Spend(std::int64_t(count) * (kChargePerPoint + kChargePerCurveSegment))) return;
      const std::vector<QPointF> pts = plus::ReadPoints(d, count_at + 4, count, compressed, relative && !open);
      if (pts.size() < 2) return;
      const double tension = std::clamp(d.F(at), 0.0, 10.0);
      std::size_t first = 0, segments = pts.size();
      if (open) {
        first = std::min<std::size_t>(d.U(4), pts.size() - 1);
        segments = std::min<std::size_t>(d.U(8), pts.size() - 1 - first);
      }
      const QPainterPath path = Curve(pts, tension, first, segments, !open);
      if (fill) {
        if (const std::optional<QBrush> b = BrushOf(color, d.U(0)))
          Fill(path, *b, (flags & kClosed) ? Qt::WindingFill : Qt::OddEvenFill);
      } else if (const plus::Pen* pen = PenOf(object)) {
        Stroke(path, *pen);
      }
      break;
    }
    case Rec::DrawImage:
    case Rec::DrawImagePoints: {
      // Image attributes, source unit, source rectangle; then the destination rectangle,
      // or a count (3) and the points of its upper-left, upper-right and lower-left.
      const plus::Image* image = ObjectOf<plus::Image>(object);
      if (!image) return;
      // A source in other units than pixels, at the 96 dpi of a bitmap that says none.
      const double unit = plus::UnitPixels(d.I(4), 96);
      const QRectF r8 = d.RectF(8);
      const QRectF src(r8.x() * unit, r8.y() * unit, r8.width() * unit, r8.height() * unit);
      QPointF dest[3];
      if (type == Number(Rec::DrawImage)) {
        const QRectF r = RectAt(d, 24, compressed);
        dest[0] = r.topLeft(), dest[1] = r.topRight(), dest[2] = r.bottomLeft();
      } else {
        if (d.U(24) != 3) return;
        const std::vector<QPointF> pts = plus::ReadPoints(d, 28, 3, compressed, relative);
        if (pts.size() != 3) return;
        std::copy(pts.begin(), pts.end(), dest);
      }
      DrawImage(*image, src, dest);
      break;
    }
    case Rec::DrawString: {
      // Brush, format, length, layout rectangle, the UTF-16 string.
      const plus::Font* font = ObjectOf<plus::Font>(object);
      const std::optional<QBrush> b = BrushOf(color, d.U(0));
      const std::uint32_t length = d.U(8);
      if (!font || !b || !d.Has(28, std::size_t(length) * 2)) return;
      const QString text = DecodeUtf16(d.Span(28, std::size_t(length) * 2), false);
      DrawText(*font, *b, text, d.RectF(12), ObjectOf<plus::StringFormat>(d.U(4)), nullptr, QTransform());
      break;
    }
    case Rec::DrawDriverString: {
      // Brush, options, whether a matrix follows, the glyph count, the glyphs (16 bits),
      // their positions, the matrix.
      const plus::Font* font = ObjectOf<plus::Font>(object);
      const std::optional<QBrush> b = BrushOf(color, d.U(0));
      const std::uint32_t options = d.U(4), count = d.U(12);
      if (!font || !b) return;
      if (count > d.Size() || !d.Has(16, std::size_t(count) * 10)) return;
      // Characters (a lookup in the font's character map), or the font's glyph numbers.
      const QString text = (options & 1) ? DecodeUtf16(d.Span(16, std::size_t(count) * 2), false) : QString();
      QVector<quint32> glyph_ids;
      if (!(options & 1))
        for (std::size_t i = 0; i < count; ++i) glyph_ids.append(std::uint16_t(d.I16(16 + 2 * i)));
      std::vector<QPointF> pos = plus::ReadPoints(d, 16 + std::size_t(count) * 2, count, false, false);
      if (options & 4) pos.resize(std::min<std::size_t>(pos.size(), 1));  // the first position; advances after
      QTransform m;
      const std::size_t matrix_at = 16 + std::size_t(count) * 10;
      if (d.U(8) && d.Has(matrix_at, 24)) m = Matrix(d, matrix_at);
      if (!Sane(m) || !m.isInvertible()) return;
      DrawText(*font, *b, text, QRectF(), nullptr, &pos, m, (options & 1) ? nullptr : &glyph_ids);
      break;
    }
    case Rec::Save:
    case Rec::BeginContainerNoParams:
      if (saved_.size() < kMaxMetafileSavedStates) saved_.push_back({d.U(0), state_});
      break;
    case Rec::BeginContainer: {
      // Destination and source rectangles, the state's index: the source maps onto the
      // destination in the new state.
      if (saved_.size() >= kMaxMetafileSavedStates) return;
      saved_.push_back({d.U(32), state_});
      const QRectF dst = d.RectF(0), src = d.RectF(16);
      if (src.width() == 0 || src.height() == 0) return;
      const QTransform m = QTransform::fromTranslate(-src.x(), -src.y()) *
                           QTransform::fromScale(dst.width() / src.width(), dst.height() / src.height()) *
                           QTransform::fromTranslate(dst.x(), dst.y());
      if (Sane(m)) state_.world = m * state_.world;
      break;
    }
    case Rec::Restore:
    case Rec::EndContainer:
      Restore(d.U(0));
      break;
    case Rec::SetWorldTransform: {
      const QTransform m = Matrix(d, 0);
      if (Sane(m)) state_.world = m;
      break;
    }
    case Rec::ResetWorldTransform:
      state_.world = QTransform();
      break;
    case Rec::MultiplyWorldTransform:
    case Rec::TranslateWorldTransform:
    case Rec::ScaleWorldTransform:
    case Rec::RotateWorldTransform: {
      QTransform m;
      if (type == Number(Rec::MultiplyWorldTransform)) m = Matrix(d, 0);
      if (type == Number(Rec::TranslateWorldTransform)) m = QTransform::fromTranslate(d.F(0), d.F(4));
      if (type == Number(Rec::ScaleWorldTransform)) m = QTransform::fromScale(d.F(0), d.F(4));
      if (type == Number(Rec::RotateWorldTransform)) m.rotate(d.F(0));
      const QTransform w = (flags & kAppend) ? state_.world * m : m * state_.world;
      if (Sane(w)) state_.world = w;
      break;
    }
    case Rec::SetPageTransform: {
      const double scale = d.F(0);
      if (!(scale > 0) || scale > 1e6) return;
      state_.page_unit = flags & 0xFF;
      state_.page_scale = scale;
      break;
    }
    case Rec::ResetClip:
      state_.clip.reset();
      break;
    case Rec::SetClipRect: {
      QPainterPath p;
      p.addRect(d.RectF(0).normalized());
      CombineClip(ToSurfaceRegion(p), (flags >> 8) & 0xF);
      break;
    }
    case Rec::SetClipPath:
      if (const plus::Path* p = ObjectOf<plus::Path>(object)) CombineClip(ToSurfaceRegion(p->path), (flags >> 8) & 0xF);
      break;
    case Rec::SetClipRegion:
      if (const plus::Region* r = ObjectOf<plus::Region>(object))
        if (const std::optional<QRegion> region = RegionOnSurface(*r, 0, 0)) CombineClip(*region, (flags >> 8) & 0xF);
      break;
    case Rec::OffsetClip: {
      if (!state_.clip) return;
      const QTransform t = Full();
      const QPointF off = t.map(QPointF(d.F(0), d.F(4))) - t.map(QPointF(0, 0));
      if (std::isfinite(off.x()) && std::isfinite(off.y()) && std::abs(off.x()) < 1e6 && std::abs(off.y()) < 1e6 &&
          dc_.Spend(state_.clip->rectCount()))
        state_.clip->translate(int(std::lround(off.x())), int(std::lround(off.y())));
      break;
    }
    case Rec::SetCompositingMode:
      state_.copy = (flags & 0xFF) == 1;
      break;
    default:  // properties that do not change the drawing here, comments, the end
      break;
  }
}

void EmfPlusPlayer::DrawImage(const plus::Image& image, const QRectF& src, const QPointF dest[3]) {
  const QTransform t = Full();
  if (!Finite(t) || !(src.width() > 0) || !(src.height() > 0)) return;
  // The source rectangle onto the parallelogram of the destination's three corners.
  const QPointF ux = (dest[1] - dest[0]) / src.width(), uy = (dest[2] - dest[0]) / src.height();
  const QTransform place(ux.x(), ux.y(), uy.x(), uy.y(), dest[0].x() - src.x() * ux.x() - src.y() * uy.x(),
                         dest[0].y() - src.x() * ux.y() - src.y() * uy.y());
  const QTransform m = place * t;
  if (!Finite(m)) return;
  const QRectF box = m.mapRect(src);
  if (!Finite(box)) return;
  if (!image.bitmap.isNull()) {
    const QRectF part = src.intersected(image.bounds);
    if (part.isEmpty() || !Prepare(box, 0, 4)) return;
    // Scaling reads the source's pixels besides writing the destination's.
    if (!dc_.Spend(std::int64_t(part.width() * part.height()) * kMetafileWorkPerBitmapPixel / 2)) return;
    dc_.Painter().setTransform(m);
    dc_.Painter().drawImage(part, image.bitmap, part);
    return;
  }
  if (image.metafile.empty() || depth_ + 1 > kMaxMetafileNesting) return;
  // An embedded metafile: played onto a surface of its own, the part of it that is seen, and
  // laid on this one. A picture reaching past 2^24 pixels from the surface is not drawn
  // (its sides would not be integers).
  const double reach = double(1 << 24);
  if (!QRectF(-reach, -reach, 2 * reach, 2 * reach).contains(box)) return;
  const QRect whole = box.toAlignedRect();
  const QRect seen = whole.intersected(QRect(QPoint(0, 0), dc_.SurfaceSize()));
  if (seen.isEmpty() || !Prepare(box, 0, 4)) return;
  // Its records are walked each time it is drawn, those that draw nothing as well: a
  // quarter of a unit a byte.
  if (!dc_.Spend(std::int64_t(seen.width()) * seen.height() + std::int64_t(image.metafile.size() / 4))) return;
  // The layer starts as the part of the surface it covers, so that the nested records'
  // raster operations meet what lies beneath them, and is copied back, clipped. A large
  // one is drawn at a lower resolution, over nothing (so that a nested drawing never
  // holds more than a fraction of the surface's memory), and laid over the surface.
  const double area = double(seen.width()) * seen.height();
  const double most = double(kMaxMetafileLayerPixels);
  const double k = area > most ? std::sqrt(most / area) : 1;
  const QRect part(QPoint(int(std::floor((seen.x() - whole.x()) * k)), int(std::floor((seen.y() - whole.y()) * k))),
                   QSize(std::max(1, int(seen.width() * k)), std::max(1, int(seen.height() * k))));
  QImage layer;
  if (k < 1) {
    layer = QImage(part.size(), QImage::Format_ARGB32_Premultiplied);
    if (!layer.isNull()) layer.fill(Qt::transparent);
  } else {
    layer = dc_.Surface().copy(seen);
  }
  if (layer.isNull()) return;
  const Target target{std::max(1, int(whole.width() * k)), std::max(1, int(whole.height() * k)), part.x(), part.y()};
  if (image.wmf)
    PlayWmfNested(image.metafile, target, layer, dc_.TextFonts(), dc_);
  else
    PlayEmfNested(image.metafile, target, layer, dc_.TextFonts(), depth_ + 1, dc_);
  if (dc_.Exhausted() || !Prepare(box, 0, 4)) return;
  if (k == 1) dc_.Painter().setCompositionMode(QPainter::CompositionMode_Source);
  dc_.Painter().drawImage(QRectF(seen), layer);
}

void EmfPlusPlayer::DrawText(const plus::Font& font, const QBrush& brush, const QString& text, const QRectF& layout,
                             const plus::StringFormat* format, const std::vector<QPointF>* positions,
                             const QTransform& glyphs, const QVector<quint32>* glyph_ids) {
  const Fonts* fonts = dc_.TextFonts();
  const qsizetype count = glyph_ids ? glyph_ids->size() : text.size();
  if (count == 0 || !fonts || dc_.Exhausted()) return;
  if (!dc_.Spend(std::int64_t(count) * kChargePerCharacter)) return;
  const QTransform t = glyphs * Full();
  if (!Finite(t)) return;
  const double sx = std::hypot(t.m11(), t.m12());  // surface pixels per world unit
  if (!(sx > 0)) return;
  // The em size in world units: a font in other units is as many page units as it makes,
  // and the page scale applies to it as to the rest.
  double em = font.em;
  if (font.unit != plus::kUnitWorld)
    em = font.em * plus::UnitPixels(font.unit, dpi_x_) / plus::UnitPixels(state_.page_unit, dpi_x_);
  const double em_px = em * sx;
  const QSize size = dc_.SurfaceSize();
  if (!(em_px >= 0.5) || em_px > 4.0 * (size.width() + size.height())) return;
  const int pixel_size = int(std::clamp(std::lround(em_px), 8L, 2048L));
  const QString face = font.family.isEmpty() ? QStringLiteral("Sans Serif") : font.family;
  const QString key =
      face + QLatin1Char('/') + QString::number(pixel_size) + QLatin1Char('/') + QString::number(font.style & 3);
  if (std::find(faces_.begin(), faces_.end(), face) == faces_.end()) {
    if (!dc_.Spend(kChargePerFontFace)) return;
    faces_.push_back(face);
  }
  if (std::find(fonts_made_.begin(), fonts_made_.end(), key) == fonts_made_.end()) {
    if (!dc_.Spend(kChargePerFont)) return;
    fonts_made_.push_back(key);
  }
  QFont qf(face);
  qf.setPixelSize(pixel_size);
  qf.setBold(font.style & 1);
  qf.setItalic(font.style & 2);
  qf.setUnderline(font.style & 4);
  qf.setStrikeOut(font.style & 8);
  // Glyph numbers are the named font's own: another font's glyphs would be others.
  if (glyph_ids && (!positions || QFontInfo(qf).family().compare(face, Qt::CaseInsensitive) != 0)) return;
  const QFontMetricsF fm(qf);
  // Font pixels onto world units, then the world onto the surface.
  const double k = em_px / pixel_size / sx;
  const QTransform frame = QTransform::fromScale(k, k) * t;
  const QRectF box_world = positions ? QRectF() : layout;
  QRectF bounds;
  if (positions) {
    for (const QPointF& p : *positions) bounds = bounds.united(QRectF(p.x(), p.y() - em, em, em * 1.2));
    if (positions->size() < std::size_t(count))
      bounds = bounds.united(QRectF(bounds.topLeft(), QSizeF(double(count) * em * 1.2, em * 1.2)));
  } else {
    bounds = layout.width() > 0 && layout.height() > 0
                 ? layout
                 : QRectF(layout.topLeft(), QSizeF(fm.horizontalAdvance(text) * k, fm.height() * k));
  }
  if (!Prepare(t.mapRect(bounds), 0, 0)) return;
  QPainter& p = dc_.Painter();
  p.setTransform(frame);
  p.setFont(qf);
  p.setPen(QPen(brush, 0));
  if (glyph_ids) {
    // Each glyph at its baseline origin; after the last position given, by the font's
    // advances.
    const QRawFont raw = QRawFont::fromFont(qf);
    const QVector<QPointF> advances = raw.advancesForGlyphIndexes(*glyph_ids);
    QVector<QPointF> at;
    QPointF pen;
    for (qsizetype i = 0; i < glyph_ids->size(); ++i) {
      if (std::size_t(i) < positions->size()) pen = (*positions)[std::size_t(i)] / k;
      at.append(pen);
      if (i < advances.size()) pen += advances[i];
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(*glyph_ids);
    run.setPositions(at);
    p.drawGlyphRun(QPointF(0, 0), run);
    return;
  }
  if (positions) {
    // Each glyph at its baseline origin; after the last position given, by advances.
    double x = 0, y = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (std::size_t(i) < positions->size())
        x = (*positions)[std::size_t(i)].x() / k, y = (*positions)[std::size_t(i)].y() / k;
      p.drawText(QPointF(x, y), QString(text.at(i)));
      x += fm.horizontalAdvance(text.at(i));
    }
    return;
  }
  const QRectF r(box_world.x() / k, box_world.y() / k, box_world.width() / k, box_world.height() / k);
  if (!(r.width() > 0 && r.height() > 0)) {
    p.drawText(QPointF(r.x(), r.y() + fm.ascent()), text);
    return;
  }
  int align = Qt::AlignLeft | Qt::AlignTop;
  if (format) {
    align = (format->align == 1   ? Qt::AlignHCenter
             : format->align == 2 ? Qt::AlignRight
                                  : Qt::AlignLeft) |
            (format->line_align == 1   ? Qt::AlignVCenter
             : format->line_align == 2 ? Qt::AlignBottom
                                       : Qt::AlignTop);
    if (!(format->flags & 0x00001000)) align |= Qt::TextWordWrap;  // NoWrap
    if (format->flags & 0x00004000) align |= Qt::TextDontClip;     // NoClip
  } else {
    align |= Qt::TextWordWrap;
  }
  p.drawText(r, align, text);
}

}  // namespace platform::metafile
