// The EMF record reader: 32-bit records, each its type and size in bytes (8 bytes)
// followed by its fields. Offsets below are from the start of the record.
//
// The frame (0.01 mm) of the header, in the reference device's pixels (szlDevice over
// szlMillimeters), is what fills the picture.
#include <QImage>
#include <QTransform>
#include <bit>
#include <cmath>
#include <vector>

#include "platform/byte_order.h"
#include "platform/metafile/device_context.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/player.h"
#include "platform/metafile/text.h"

namespace platform::metafile {

namespace {

/// One record's bytes; reads outside them give 0 (and `Has` tells beforehand).
class Record {
 public:
  explicit Record(std::span<const std::uint8_t> bytes) : r_(bytes) {}
  std::size_t Size() const { return r_.Size(); }
  bool Has(std::size_t at, std::size_t count) const { return r_.Has(at, count); }
  std::int32_t I(std::size_t at) const {
    std::int32_t v = 0;
    r_.I32(at, v);
    return v;
  }
  std::uint32_t U(std::size_t at) const { return std::uint32_t(I(at)); }
  float F(std::size_t at) const { return std::bit_cast<float>(U(at)); }
  QPointF Point(std::size_t at) const { return QPointF(I(at), I(at + 4)); }
  QRectF Box(std::size_t at) const { return QRectF(QPointF(I(at), I(at + 4)), QPointF(I(at + 8), I(at + 12))); }
  std::span<const std::uint8_t> Span(std::size_t at, std::size_t count) const {
    if (!r_.Has(at, count)) return {};
    return {r_.Data() + at, count};
  }
  /// `count` points at `at`, 32-bit or 16-bit; empty when they do not fit the record.
  std::vector<QPointF> Points(std::size_t at, std::size_t count, bool small) const {
    std::vector<QPointF> pts;
    const std::size_t each = small ? 4 : 8;
    if (at > Size() || count > (Size() - at) / each) return pts;
    pts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t p = at + i * each;
      if (small) {
        std::int16_t x = 0, y = 0;
        r_.I16(p, x);
        r_.I16(p + 2, y);
        pts.emplace_back(x, y);
      } else {
        pts.push_back(Point(p));
      }
    }
    return pts;
  }
  /// A DIB whose header and bits sit at the offsets and sizes stored at `offs`.
  QImage Dib(std::size_t offs, bool alpha = false) const {
    const std::uint32_t off_bmi = U(offs), cb_bmi = U(offs + 4), off_bits = U(offs + 8), cb_bits = U(offs + 12);
    if (cb_bmi == 0 || !Has(off_bmi, cb_bmi) || !Has(off_bits, cb_bits)) return {};
    return ReadDib(Span(off_bmi, cb_bmi), Span(off_bits, cb_bits), alpha);
  }
  bool DibHeaderAt(std::size_t offs, DibHeader& h) const {
    const std::uint32_t off_bmi = U(offs), cb_bmi = U(offs + 4);
    return Has(off_bmi, cb_bmi) && ReadDibHeader(Span(off_bmi, cb_bmi), h);
  }

 private:
  LeReader r_;
};

bool SaneTransform(const QTransform& m) {
  for (double v : {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()})
    if (!std::isfinite(v) || std::abs(v) > 1e9) return false;
  return true;
}

QTransform Xform(const Record& r, std::size_t at) {
  return QTransform(r.F(at), r.F(at + 4), r.F(at + 8), r.F(at + 12), r.F(at + 16), r.F(at + 20));
}

Font ReadLogFont(const Record& r, std::size_t at) {
  Font f;
  f.height = r.I(at);
  f.width = r.I(at + 4);
  f.escapement = r.I(at + 8);
  f.weight = r.I(at + 16);
  const std::span<const std::uint8_t> flags = r.Span(at + 20, 4);
  if (!flags.empty()) {
    f.italic = flags[0] != 0;
    f.underline = flags[1] != 0;
    f.strike_out = flags[2] != 0;
    f.charset = flags[3];
  }
  f.face = DecodeUtf16(r.Span(at + 28, std::min<std::size_t>(64, r.Size() > at + 28 ? r.Size() - at - 28 : 0)), true);
  return f;
}

void PolyRecord(const Record& r, std::uint32_t type, DeviceContext& dc) {
  const bool small = type >= 85;  // the 16-bit forms
  const std::vector<QPointF> pts = r.Points(28, r.U(24), small);
  switch (small ? type - 83 : type) {  // 85..89 line up with 2..6
    case 2:
      dc.PolyBezier(pts);
      break;
    case 3:
      dc.Polygon(pts);
      break;
    case 4:
      dc.Polyline(pts);
      break;
    case 5:
      dc.PolyBezierTo(pts);
      break;
    case 6:
      dc.PolylineTo(pts);
      break;
    default:
      break;
  }
}

void PolyPolyRecord(const Record& r, bool small, bool polygon, DeviceContext& dc) {
  const std::uint32_t polys = r.U(24), total = r.U(28);
  if (polys > (r.Size() - 32) / 4) return;
  std::vector<std::uint32_t> counts(polys);
  for (std::size_t i = 0; i < polys; ++i) counts[i] = r.U(32 + 4 * i);
  const std::vector<QPointF> pts = r.Points(32 + 4 * std::size_t(polys), total, small);
  if (pts.empty()) return;
  if (polygon)
    dc.PolyPolygon(pts, counts);
  else
    dc.PolyPolyline(pts, counts);
}

void TextRecord(const Record& r, bool wide, DeviceContext& dc) {
  // EMRTEXT at 36: reference point, count, offset of the string, options, rectangle, dx.
  const std::uint32_t n = r.U(44), off = r.U(48), options = r.U(52), off_dx = r.U(72);
  if (options & 0x10) return;  // ETO_GLYPH_INDEX: glyph numbers of a font we do not have
  const std::size_t bytes = std::size_t(n) * (wide ? 2 : 1);
  if (!r.Has(76, 0) || !r.Has(off, bytes)) return;
  TextOptions o;
  o.opaque = options & 2;
  o.clipped = options & 4;
  o.rect = r.Box(56);
  const std::size_t dx_step = (options & 0x2000) ? 8 : 4;  // ETO_PDY: x and y pairs
  if (off_dx != 0 && n != 0 && r.Has(off_dx, std::size_t(n) * dx_step)) {
    o.dx.reserve(n);
    for (std::size_t i = 0; i < n; ++i) o.dx.push_back(r.I(off_dx + i * dx_step));
  }
  const QString text =
      wide ? DecodeUtf16(r.Span(off, bytes), false) : DecodeText(r.Span(off, bytes), dc.CurrentCharset(), false);
  dc.TextOut(r.Point(36), text, o);
}

// BitBlt, StretchBlt and AlphaBlend share a layout: destination at 24, operation at 40,
// source origin at 44, the source DIB's offsets at 84, the source size at 100.
void BltRecord(const Record& r, std::uint32_t type, DeviceContext& dc) {
  const QRectF dest(r.I(24), r.I(28), r.I(32), r.I(36));
  const std::uint32_t rop = r.U(40);
  const bool stretch = type != 76;
  const double sw = stretch ? r.I(100) : dest.width(), sh = stretch ? r.I(104) : dest.height();
  if (type == 114) {  // ALPHABLEND: BLENDFUNCTION in place of the operation
    const bool alpha = (rop >> 24) & 1;
    const QImage img = r.Dib(84, alpha);
    if (!img.isNull())
      dc.StretchBlt(dest, img, QRectF(r.I(44), r.I(48), sw, sh), 0x00CC0020, ((rop >> 16) & 0xFF) / 255.0);
    return;
  }
  if (r.U(88) == 0) {  // no source: the brush
    dc.StretchBlt(dest, QImage(), {}, rop);
    return;
  }
  const QImage img = r.Dib(84);
  if (!img.isNull()) dc.StretchBlt(dest, img, QRectF(r.I(44), r.I(48), sw, sh), rop);
}

// StretchDIBits and SetDIBitsToDevice: the source y counts from the bottom of a
// bottom-up DIB.
void DibBitsRecord(const Record& r, bool stretch, DeviceContext& dc) {
  if (r.U(64) != 0) return;  // DIB_PAL_COLORS: indices into a palette we do not keep
  DibHeader h;
  if (!r.DibHeaderAt(48, h)) return;
  const QImage img = r.Dib(48);
  if (img.isNull()) return;
  const double sx = r.I(32), sw = r.I(40), sh = r.I(44);
  double sy = r.I(36);
  if (!h.top_down) sy = h.height - sy - sh;
  const QRectF src(sx, sy, sw, sh);
  const QRectF dest(r.I(24), r.I(28), stretch ? r.I(72) : sw, stretch ? r.I(76) : sh);
  dc.StretchBlt(dest, img, src, stretch ? r.U(68) : 0x00CC0020);
}

void ClipRegionRecord(const Record& r, DeviceContext& dc) {
  const std::uint32_t cb = r.U(8), mode = r.U(12);
  if (cb == 0 || cb < 32) {
    if (mode == kRgnCopy) dc.RemoveClip();
    return;
  }
  // RGNDATAHEADER at 16; its rectangles from 48.
  const std::uint32_t count = r.U(24);
  if (!r.Has(16, cb) || count > (std::min<std::size_t>(cb, r.Size() - 16) - 32) / 16) return;
  std::vector<QRectF> rects;
  rects.reserve(count);
  for (std::size_t i = 0; i < count; ++i) rects.push_back(r.Box(48 + 16 * i));
  dc.SelectClipRects(rects, int(mode));
}

Pen ExtPen(const Record& r) {
  // LOGPENEX at 28: style, width, brush style, colour, hatch, style entries.
  Pen pen{r.U(28), double(r.U(32)), r.U(40), {}};
  if (r.U(36) == 1) pen.style = (pen.style & ~0xFu) | 5;  // BS_NULL brush: nothing drawn
  const std::uint32_t entries = r.U(48);
  if ((pen.style & 0xF) == 7 && entries <= 16 && r.Has(52, 4 * std::size_t(entries))) {
    for (std::size_t i = 0; i < entries; ++i) pen.dashes.push_back(r.U(52 + 4 * i));
  }
  return pen;
}

void Play(const Record& r, std::uint32_t type, DeviceContext& dc) {
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
      PolyRecord(r, type, dc);
      break;
    case 7:
    case 8:
      PolyPolyRecord(r, false, type == 8, dc);
      break;
    case 90:
    case 91:
      PolyPolyRecord(r, true, type == 91, dc);
      break;
    case 56:
    case 92: {  // POLYDRAW(16): points, then one type byte each
      const std::uint32_t n = r.U(24);
      const bool small = type == 92;
      const std::vector<QPointF> pts = r.Points(28, n, small);
      const std::span<const std::uint8_t> types = r.Span(28 + pts.size() * (small ? 4 : 8), pts.size());
      if (!types.empty()) dc.PolyDraw(pts, types);
      break;
    }
    case 9:
      dc.SetWindowExt(r.I(8), r.I(12));
      break;
    case 10:
      dc.SetWindowOrg(r.I(8), r.I(12));
      break;
    case 11:
      dc.SetViewportExt(r.I(8), r.I(12));
      break;
    case 12:
      dc.SetViewportOrg(r.I(8), r.I(12));
      break;
    case 15:
      dc.SetPixel(r.Point(8), r.U(16));
      break;
    case 17:
      dc.SetMapMode(r.I(8));
      break;
    case 18:
      dc.SetBkMode(r.I(8));
      break;
    case 19:
      dc.SetPolyFillMode(r.I(8));
      break;
    case 20:
      dc.SetRop2(r.I(8));
      break;
    case 22:
      dc.SetTextAlign(r.U(8));
      break;
    case 24:
      dc.SetTextColor(r.U(8));
      break;
    case 25:
      dc.SetBkColor(r.U(8));
      break;
    case 26:
      dc.OffsetClipRegion(r.I(8), r.I(12));
      break;
    case 27:
      dc.MoveTo(r.Point(8));
      break;
    case 29:
      dc.ExcludeClipRect(r.Box(8));
      break;
    case 30:
      dc.IntersectClipRect(r.Box(8));
      break;
    case 31:
      dc.ScaleViewportExt(r.I(8), r.I(12), r.I(16), r.I(20));
      break;
    case 32:
      dc.ScaleWindowExt(r.I(8), r.I(12), r.I(16), r.I(20));
      break;
    case 33:
      dc.SaveDC();
      break;
    case 34:
      dc.RestoreDC(r.I(8));
      break;
    case 35:
    case 36: {
      const QTransform m = Xform(r, 8);
      if (SaneTransform(m)) dc.ModifyWorldTransform(m, type == 35 ? 4 : int(r.U(32)));
      break;
    }
    case 37: {
      const std::uint32_t ih = r.U(8);
      if (ih & 0x80000000u)
        dc.SelectStockObject(ih & 0x7FFFFFFFu);
      else
        dc.SelectObject(ih);
      break;
    }
    case 38:  // CREATEPEN: index, LOGPEN (style, width as a point, colour)
      dc.CreateObject(r.U(8), Pen{r.U(12), double(r.I(16)), r.U(24), {}});
      break;
    case 39:
      dc.CreateObject(r.U(8), Brush{r.U(12), r.U(16), r.U(20), {}});
      break;
    case 40:
      dc.DeleteObject(r.U(8));
      break;
    case 41:  // ANGLEARC: centre, radius, start and sweep in degrees
      dc.AngleArc(r.Point(8), r.U(16), r.F(20), r.F(24));
      break;
    case 42:
      dc.Ellipse(r.Box(8));
      break;
    case 43:
      dc.Rectangle(r.Box(8));
      break;
    case 44:
      dc.RoundRect(r.Box(8), r.I(24), r.I(28));
      break;
    case 45:
      dc.Arc(r.Box(8), r.Point(24), r.Point(32));
      break;
    case 46:
      dc.Chord(r.Box(8), r.Point(24), r.Point(32));
      break;
    case 47:
      dc.Pie(r.Box(8), r.Point(24), r.Point(32));
      break;
    case 49:  // CREATEPALETTE: a slot only
      dc.CreateObject(r.U(8), Other{});
      break;
    case 54:
      dc.LineTo(r.Point(8));
      break;
    case 55:
      dc.ArcTo(r.Box(8), r.Point(24), r.Point(32));
      break;
    case 57:
      dc.SetArcDirection(r.I(8));
      break;
    case 58:
      dc.SetMiterLimit(r.U(8));
      break;
    case 59:
      dc.BeginPath();
      break;
    case 60:
      dc.EndPath();
      break;
    case 61:
      dc.CloseFigure();
      break;
    case 62:
      dc.FillPath();
      break;
    case 63:
      dc.StrokeAndFillPath();
      break;
    case 64:
      dc.StrokePath();
      break;
    case 67:
      dc.SelectClipPath(r.I(8));
      break;
    case 68:
      dc.AbortPath();
      break;
    case 75:
      ClipRegionRecord(r, dc);
      break;
    case 76:
    case 77:
    case 114:
      BltRecord(r, type, dc);
      break;
    case 80:
    case 81:
      DibBitsRecord(r, type == 81, dc);
      break;
    case 82:
      dc.CreateObject(r.U(8), ReadLogFont(r, 12));
      break;
    case 83:
    case 84:
      TextRecord(r, type == 84, dc);
      break;
    case 93:
    case 94: {  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT: index, usage, DIB offsets
      Brush b{5, 0, 0, r.U(12) == 0 ? r.Dib(16) : QImage()};
      if (b.pattern.isNull()) b = Brush{0, 0x808080, 0, {}};  // a grey stand-in keeps the slot
      dc.CreateObject(r.U(8), b);
      break;
    }
    case 95:
      dc.CreateObject(r.U(8), ExtPen(r));
      break;
    default:  // unknown records, comments and those without drawing are skipped
      break;
  }
}

}  // namespace

void PlayEmf(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts) {
  const LeReader r(bytes);
  std::uint32_t header_size = 0, total = 0;
  std::uint16_t handles = 0;
  std::int32_t b[4] = {}, f[4] = {}, dev[2] = {}, mm[2] = {};
  if (!r.U32(4, header_size) || !r.U32(48, total) || !r.U16(56, handles)) return;
  for (int i = 0; i < 4; ++i) {
    r.I32(8 + 4 * std::size_t(i), b[i]);
    r.I32(24 + 4 * std::size_t(i), f[i]);
  }
  for (int i = 0; i < 2; ++i) {
    r.I32(72 + 4 * std::size_t(i), dev[i]);
    r.I32(80 + 4 * std::size_t(i), mm[i]);
  }
  // The reference device's pixels per millimetre; 96 dpi when the header gives none.
  const double ppmx = dev[0] > 0 && mm[0] > 0 ? double(dev[0]) / mm[0] : 96 / 25.4;
  const double ppmy = dev[1] > 0 && mm[1] > 0 ? double(dev[1]) / mm[1] : 96 / 25.4;
  double x0 = f[0] * ppmx / 100, y0 = f[1] * ppmy / 100, x1 = f[2] * ppmx / 100, y1 = f[3] * ppmy / 100;
  if (!(x1 > x0 && y1 > y0)) {  // no frame: the bounds, inclusive
    x0 = b[0], y0 = b[1], x1 = double(b[2]) + 1, y1 = double(b[3]) + 1;
  }
  if (!(x1 > x0 && y1 > y0)) return;
  const QTransform device_to_surface = QTransform::fromTranslate(-x0, -y0) *
                                       QTransform::fromScale(target.width / (x1 - x0), target.height / (y1 - y0)) *
                                       QTransform::fromTranslate(-target.left, -target.top);
  DeviceContext dc(surface, device_to_surface, QPointF(ppmx, ppmy), fonts);
  dc.ResizeObjectTable(handles);

  const std::size_t end = std::min<std::size_t>(total, bytes.size());
  std::size_t at = 0;
  for (std::size_t n = 0; n < kMaxMetafileRecords && !dc.Exhausted(); ++n) {
    std::uint32_t type = 0, size = 0;
    if (at + 8 > end || !r.U32(at, type) || !r.U32(at + 4, size)) return;
    if (size < 8 || size > end - at) return;  // cut off
    if (type == 14) return;                   // EOF
    if (n > 0) Play(Record(bytes.subspan(at, size)), type, dc);
    at += size;
  }
}

}  // namespace platform::metafile
