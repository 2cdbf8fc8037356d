// The EMF record reader: 32-bit records, each its type and size in bytes (8 bytes)
// followed by its fields. Offsets below are from the start of the record.
//
// The frame (0.01 mm) of the header, in the reference device's pixels (szlDevice over
// szlMillimeters), is what fills the picture.
#include <QImage>
#include <QTransform>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "platform/byte_order.h"
#include "platform/metafile/bitmap_tally.h"
#include "platform/metafile/device_context.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/dib_charge.h"
#include "platform/metafile/emfplus_player.h"
#include "platform/metafile/player.h"
#include "platform/metafile/records.h"
#include "platform/metafile/text.h"

namespace platform::metafile {

namespace {

using Bytes = std::span<const std::uint8_t>;

/// One record's fields (LeFields: reads outside them give 0), with the shapes EMF gives
/// them.
class Record : public LeFields {
 public:
  explicit Record(std::span<const std::uint8_t> bytes) : LeFields(bytes) {}
  float F(std::size_t at) const { return std::bit_cast<float>(U(at)); }
  QPointF Point(std::size_t at) const { return QPointF(I(at), I(at + 4)); }
  QRectF Box(std::size_t at) const { return QRectF(QPointF(I(at), I(at + 4)), QPointF(I(at + 8), I(at + 12))); }
  /// `count` points at `at`, 32-bit or 16-bit; empty when they do not fit the record.
  std::vector<QPointF> Points(std::size_t at, std::size_t count, bool small) const {
    std::vector<QPointF> pts;
    const std::size_t each = small ? 4 : 8;
    if (at > Size() || count > (Size() - at) / each) return pts;
    pts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t p = at + i * each;
      if (small) {
        pts.emplace_back(I16(p), I16(p + 2));
      } else {
        pts.push_back(Point(p));
      }
    }
    return pts;
  }
  /// The BITMAPINFO and the bits of a DIB whose offsets and sizes are stored at `offs`;
  /// empty when they do not lie in the record.
  struct Dib {
    std::span<const std::uint8_t> info, bits;
  };
  Dib DibAt(std::size_t offs) const {
    const std::uint32_t off_bmi = U(offs), cb_bmi = U(offs + 4), off_bits = U(offs + 8), cb_bits = U(offs + 12);
    if (cb_bmi == 0 || !Has(off_bmi, cb_bmi) || !Has(off_bits, cb_bits)) return {};
    return {Span(off_bmi, cb_bmi), Span(off_bits, cb_bits)};
  }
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

/// The DIB that a record of `type` decodes, for its drawing or its brush; empty for none.
Record::Dib SourceDib(const Record& r, EmfRecord type) {
  switch (type) {
    case EmfRecord::BitBlt:
    case EmfRecord::StretchBlt:
      return r.U(88) == 0 ? Record::Dib{} : r.DibAt(84);  // no source: the brush
    case EmfRecord::AlphaBlend:
    case EmfRecord::TransparentBlt:
    case EmfRecord::MaskBlt:
      return r.DibAt(84);
    case EmfRecord::PlgBlt:
      return r.DibAt(96);
    case EmfRecord::SetDiBitsToDevice:
    case EmfRecord::StretchDiBits:
      return r.U(64) > 1 ? Record::Dib{} : r.DibAt(48);  // DIB_RGB_COLORS 0 or DIB_PAL_COLORS 1
    case EmfRecord::CreateMonoBrush:
    case EmfRecord::CreateDibPatternBrushPt:
      return r.U(12) <= 1 ? r.DibAt(16) : Record::Dib{};
    default:
      return {};
  }
}

/// The mask of a MaskBlt or PlgBlt record: its position and DIB (empty for none).
struct Mask {
  QPointF origin;
  Record::Dib dib;
};
Mask MaskOf(const Record& r, EmfRecord type) {
  const std::size_t at = type == EmfRecord::MaskBlt ? 100 : 112;  // xMask, yMask, usage, offsets
  if (type != EmfRecord::MaskBlt && type != EmfRecord::PlgBlt) return {};
  return Mask{QPointF(r.I(at), r.I(at + 4)), r.DibAt(at + 12)};
}

/// Decodes `dib`, its decoding charged (ChargedDib), and hands the image (null when the
/// rows did not decode) and its header to `use`; nothing is decoded when the header does
/// not read. With `palette_colours` its colour table holds indexes into the palette
/// (DIB_PAL_COLORS); with `as_bits` a 1-bit DIB shows its bits, with `rows` > 0 only that
/// many rows are read (ReadDib).
template <class Use>
void UseDib(DeviceContext& dc, const Record::Dib& dib, bool alpha, Use&& use, bool palette_colours = false,
            bool as_bits = false, int rows = 0) {
  DibHeader h;
  if (!ReadDibHeader(dib.info, h)) return;
  ChargedDib(
      dc, std::int64_t(h.width) * h.height,
      [&] {
        return palette_colours ? ReadDib(dc.PaletteColoursDib(dib.info, false), dib.bits, alpha, as_bits, rows)
                               : ReadDib(dib.info, dib.bits, alpha, as_bits, rows);
      },
      [&](const QImage& img) { use(img, h); });
}

std::vector<QPointF> PolyPoints(const Record& r, bool small) { return r.Points(28, r.U(24), small); }

void PolyPolyRecord(const Record& r, bool small, bool polygon, DeviceContext& dc) {
  // The table promises the two counts (32 bytes); the polygons' counts follow them.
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

void PolyDrawRecord(const Record& r, bool small, DeviceContext& dc) {
  // The points, then one type byte each.
  const std::vector<QPointF> pts = PolyPoints(r, small);
  const std::span<const std::uint8_t> types = r.Span(28 + pts.size() * (small ? 4 : 8), pts.size());
  if (!types.empty()) dc.PolyDraw(pts, types);
}

/// One EMRTEXT at `at` (reference point, count, offset of the string from the record's
/// start, options, rectangle, offset of the advances), drawn.
void TextAt(const Record& r, std::size_t at, bool wide, DeviceContext& dc) {
  const std::uint32_t n = r.U(at + 8), off = r.U(at + 12), options = r.U(at + 16), off_dx = r.U(at + 36);
  const bool glyphs = options & 0x10;  // ETO_GLYPH_INDEX: 16-bit glyph indexes, in both records
  const std::size_t bytes = std::size_t(n) * (wide || glyphs ? 2 : 1);
  if (!r.Has(off, bytes)) return;
  TextOptions o;
  o.opaque = options & 2;
  o.clipped = options & 4;
  o.rect = r.Box(at + 20);
  o.glyph_indexes = glyphs;
  const std::size_t dx_step = (options & 0x2000) ? 8 : 4;  // ETO_PDY: x and y pairs
  if (off_dx != 0 && n != 0 && r.Has(off_dx, std::size_t(n) * dx_step)) {
    o.dx.reserve(n);
    for (std::size_t i = 0; i < n; ++i) o.dx.push_back(r.I(off_dx + i * dx_step));
  }
  const QString text = wide || glyphs ? DecodeUtf16(r.Span(off, bytes), false)
                                      : DecodeText(r.Span(off, bytes), dc.CurrentCharset(), false);
  dc.TextOut(r.Point(at), text, o);
}

// EXTTEXTOUT: bounds, graphics mode, scales, then one EMRTEXT at 36.
void TextRecord(const Record& r, bool wide, DeviceContext& dc) { TextAt(r, 36, wide, dc); }

// POLYTEXTOUT: bounds, graphics mode, scales, the count at 36, the EMRTEXTs from 40 (as
// many as the record holds).
void PolyTextRecord(const Record& r, bool wide, DeviceContext& dc) {
  const std::uint32_t count = r.U(36);
  for (std::size_t i = 0; i < count && r.Has(40 + 40 * i, 40) && !dc.Exhausted(); ++i) TextAt(r, 40 + 40 * i, wide, dc);
}

// SMALLTEXTOUT: reference point, count, options, graphics mode, scales, the rectangle
// unless ETO_NO_RECT, then the characters: 8-bit with ETO_SMALL_CHARS, else 16-bit.
void SmallTextRecord(const Record& r, DeviceContext& dc) {
  const std::uint32_t n = r.U(16), options = r.U(20);
  const bool rect = !(options & 0x100), small = options & 0x200;
  const std::size_t at = rect ? 52 : 36, bytes = std::size_t(n) * (small ? 1 : 2);
  if (!r.Has(at, bytes)) return;
  TextOptions o;
  o.opaque = rect && (options & 2);
  o.clipped = rect && (options & 4);
  if (rect) o.rect = r.Box(36);
  o.glyph_indexes = options & 0x10;
  const std::span<const std::uint8_t> units = r.Span(at, bytes);
  QString text;
  if (!small)
    text = DecodeUtf16(units, false);
  else if (o.glyph_indexes)  // 8-bit glyph indexes: each byte its own code unit
    text = QString::fromLatin1(reinterpret_cast<const char*>(units.data()), qsizetype(units.size()));
  else
    text = DecodeText(units, dc.CurrentCharset(), false);
  dc.TextOut(r.Point(8), text, o);
}

/// Hands `b` to `draw` (with true) once the record's mask is decoded into it, or (with
/// false) at once where the record has none; a mask that does not decode draws nothing.
template <class Draw>
void WithMask(DeviceContext& dc, const Mask& mask, DeviceContext::Blit& b, Draw&& draw) {
  if (mask.dib.info.empty()) {
    draw(false);
    return;
  }
  UseDib(
      dc, mask.dib, false,
      [&](const QImage& m, const DibHeader&) {
        if (m.isNull()) return;
        b.mask = m;
        b.mask_origin = mask.origin;
        draw(true);
      },
      false, true);
}

// BitBlt, StretchBlt, AlphaBlend, TransparentBlt and MaskBlt share a layout: destination
// at 24, operation at 40, source origin at 44, the source DIB's offsets at 84, the source
// size at 100 (MaskBlt: the mask after them). A source recorded from a monochrome bitmap
// takes the text and background colours.
void BltRecord(const Record& r, EmfRecord type, DeviceContext& dc) {
  const QRectF dest(r.I(24), r.I(28), r.I(32), r.I(36));
  const std::uint32_t rop = r.U(40);
  const bool stretch =
      type == EmfRecord::StretchBlt || type == EmfRecord::AlphaBlend || type == EmfRecord::TransparentBlt;
  const double sw = stretch ? r.I(100) : dest.width(), sh = stretch ? r.I(104) : dest.height();
  const Record::Dib source = SourceDib(r, type);
  if (type != EmfRecord::AlphaBlend && type != EmfRecord::TransparentBlt && r.U(88) == 0) {  // no source: the brush
    if (type != EmfRecord::MaskBlt) dc.StretchBlt(dest, QImage(), {}, rop);
    return;
  }
  DeviceContext::Blit b;
  b.src = QRectF(r.I(44), r.I(48), sw, sh);
  b.rop = rop;
  if (type == EmfRecord::AlphaBlend) {  // BLENDFUNCTION in place of the operation
    b.rop = 0x00CC0020;
    b.opacity = ((rop >> 16) & 0xFF) / 255.0;
  } else if (type == EmfRecord::TransparentBlt) {  // the colour left out in place of the operation
    b.rop = 0x00CC0020;
    b.transparent = rop;
  } else {
    b.monochrome = IsMonochromeDib(source.info);
  }
  const bool alpha = type == EmfRecord::AlphaBlend && ((rop >> 24) & 1);
  const Mask mask = MaskOf(r, type);
  UseDib(
      dc, source, alpha,
      [&](const QImage& img, const DibHeader&) {
        if (img.isNull()) return;
        b.image = img;
        WithMask(dc, mask, b, [&](bool masked) {
          if (!masked) b.rop &= 0x00FFFFFF;  // MaskBlt without a mask: a BitBlt by the foreground operation
          dc.PlgBlt(dest.topLeft(), dest.topRight(), dest.bottomLeft(), b);
        });
      },
      r.U(80) == 1);  // DIB_PAL_COLORS
}

// PlgBlt: three corners of the parallelogram at 24, the source rectangle at 48, its DIB's
// offsets at 96, the mask after them. The source is copied where the mask is 1, and
// everywhere without a mask.
void PlgBltRecord(const Record& r, DeviceContext& dc) {
  DeviceContext::Blit b;
  b.src = QRectF(r.I(48), r.I(52), r.I(56), r.I(60));
  b.rop = 0xAACC0020;  // MAKEROP4(SRCCOPY, the destination)
  const Record::Dib source = SourceDib(r, EmfRecord::PlgBlt);
  b.monochrome = IsMonochromeDib(source.info);
  const Mask mask = MaskOf(r, EmfRecord::PlgBlt);
  UseDib(
      dc, source, false,
      [&](const QImage& img, const DibHeader&) {
        if (img.isNull()) return;
        b.image = img;
        WithMask(dc, mask, b, [&](bool) { dc.PlgBlt(r.Point(24), r.Point(32), r.Point(40), b); });
      },
      r.U(92) == 1);
}

// StretchDIBits: the source y counts from the bottom of a bottom-up DIB.
void StretchDibBitsRecord(const Record& r, DeviceContext& dc) {
  UseDib(
      dc, SourceDib(r, EmfRecord::StretchDiBits), false,
      [&](const QImage& img, const DibHeader& h) {
        if (img.isNull()) return;
        const double sx = r.I(32), sw = r.I(40), sh = r.I(44);
        double sy = r.I(36);
        if (!h.top_down) sy = h.height - sy - sh;
        dc.StretchBlt(QRectF(r.I(24), r.I(28), r.I(72), r.I(76)), img, QRectF(sx, sy, sw, sh), r.U(68));
      },
      r.U(64) == 1);
}

// SetDIBitsToDevice: the source rectangle at one unit a pixel, of a DIB whose bits hold
// its scan lines [iStartScan, iStartScan + cScans) (at 68 and 72): a band of it, which
// draws the part of the rectangle in the band only. No count: all the rows there are.
void SetDibBitsRecord(const Record& r, DeviceContext& dc) {
  const Record::Dib dib = SourceDib(r, EmfRecord::SetDiBitsToDevice);
  DibHeader h;
  if (!ReadDibHeader(dib.info, h)) return;
  const std::uint32_t scans = r.U(72);
  const int lines = scans == 0 || scans > std::uint32_t(h.height) ? h.height : int(scans);
  const std::optional<DibBand> band =
      BandOf(h.top_down, r.U(68), lines, QRectF(r.I(32), r.I(36), r.I(40), r.I(44)), r.Point(24));
  UseDib(
      dc, dib, false,
      [&](const QImage& img, const DibHeader&) {
        if (!img.isNull() && band) dc.StretchBlt(band->dest, img, band->src, 0x00CC0020);
      },
      r.U(64) == 1, false, lines);
}

void PatternBrushRecord(const Record& r, bool mono, DeviceContext& dc) {
  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT: index, usage, DIB offsets. A brush whose
  // bitmap does not decode is a grey stand-in that keeps the slot. A mono brush's bitmap
  // is a monochrome one: its bits take the text and background colours where it is drawn;
  // a DIB pattern keeps its colours.
  const Brush stand_in{0, 0x808080, 0, {}};
  bool made = false;
  UseDib(
      dc, SourceDib(r, EmfRecord::CreateDibPatternBrushPt), false,
      [&](const QImage& img, const DibHeader&) {
        dc.CreateObject(r.U(8), img.isNull() ? stand_in : Brush{5, 0, 0, img, mono});
        made = true;
      },
      r.U(12) == 1, mono);
  if (!made && !dc.Exhausted()) dc.CreateObject(r.U(8), stand_in);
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

void WorldTransformRecord(const Record& r, bool set, DeviceContext& dc) {
  const QTransform m = Xform(r, 8);
  if (SaneTransform(m)) dc.ModifyWorldTransform(m, set ? 4 : int(r.U(32)));
}

void SelectRecord(const Record& r, DeviceContext& dc) {
  const std::uint32_t ih = r.U(8);
  if (ih & 0x80000000u)
    dc.SelectStockObject(ih & 0x7FFFFFFFu);
  else
    dc.SelectObject(ih);
}

/// `count` PALETTEENTRY values from `at`, as many of them as the record holds.
std::span<const std::uint8_t> PaletteEntries(const Record& r, std::size_t at, std::size_t count) {
  if (r.Size() < at) return {};
  return r.Span(at, std::min((r.Size() - at) / 4, count) * 4);
}

/// The rectangles of the RGNDATA of `cb` bytes at `at` (header: size, type, count, bytes
/// of rectangles, bounds; then the rectangles), those of them that lie in the record.
std::vector<QRect> RegionRects(const Record& r, std::size_t at, std::uint32_t cb) {
  std::vector<QRect> rects;
  if (cb < 32 || !r.Has(at, 32)) return rects;
  const std::size_t room = (std::min<std::size_t>(cb, r.Size() - at) - 32) / 16;
  const std::size_t count = std::min<std::size_t>(r.U(at + 8), room);
  rects.reserve(count);
  // Held to ±2^29, where widths, heights and a frame's offsets stay integers.
  const auto at_most = [&](std::size_t e) { return std::clamp(r.I(e), -(1 << 29), 1 << 29); };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = at + 32 + 16 * i;
    const QRect box(QPoint(at_most(e), at_most(e + 4)), QPoint(at_most(e + 8) - 1, at_most(e + 12) - 1));
    if (box.isValid()) rects.push_back(box);
  }
  return rects;
}

/// One record type: the size that holds every fixed field its handler reads (the type and
/// size fields included), and the handler.
struct Entry {
  EmfRecord type;
  std::size_t min_size;
  void (*play)(const Record&, DeviceContext&);
  RecordRole role = RecordRole::kDraws;
};

using R = const Record&;
using D = DeviceContext&;

constexpr Entry kEntries[] = {
    {EmfRecord::PolyBezier, 28, [](R r, D dc) { dc.PolyBezier(PolyPoints(r, false)); }},
    {EmfRecord::Polygon, 28, [](R r, D dc) { dc.Polygon(PolyPoints(r, false)); }},
    {EmfRecord::Polyline, 28, [](R r, D dc) { dc.Polyline(PolyPoints(r, false)); }},
    {EmfRecord::PolyBezierTo, 28, [](R r, D dc) { dc.PolyBezierTo(PolyPoints(r, false)); }},
    {EmfRecord::PolylineTo, 28, [](R r, D dc) { dc.PolylineTo(PolyPoints(r, false)); }},
    {EmfRecord::PolyBezier16, 28, [](R r, D dc) { dc.PolyBezier(PolyPoints(r, true)); }},
    {EmfRecord::Polygon16, 28, [](R r, D dc) { dc.Polygon(PolyPoints(r, true)); }},
    {EmfRecord::Polyline16, 28, [](R r, D dc) { dc.Polyline(PolyPoints(r, true)); }},
    {EmfRecord::PolyBezierTo16, 28, [](R r, D dc) { dc.PolyBezierTo(PolyPoints(r, true)); }},
    {EmfRecord::PolylineTo16, 28, [](R r, D dc) { dc.PolylineTo(PolyPoints(r, true)); }},
    {EmfRecord::PolyPolyline, 32, [](R r, D dc) { PolyPolyRecord(r, false, false, dc); }},
    {EmfRecord::PolyPolygon, 32, [](R r, D dc) { PolyPolyRecord(r, false, true, dc); }},
    {EmfRecord::PolyPolyline16, 32, [](R r, D dc) { PolyPolyRecord(r, true, false, dc); }},
    {EmfRecord::PolyPolygon16, 32, [](R r, D dc) { PolyPolyRecord(r, true, true, dc); }},
    {EmfRecord::PolyDraw, 28, [](R r, D dc) { PolyDrawRecord(r, false, dc); }},
    {EmfRecord::PolyDraw16, 28, [](R r, D dc) { PolyDrawRecord(r, true, dc); }},
    {EmfRecord::SetWindowExtEx, 16, [](R r, D dc) { dc.SetWindowExt(r.I(8), r.I(12)); }},
    {EmfRecord::SetWindowOrgEx, 16, [](R r, D dc) { dc.SetWindowOrg(r.I(8), r.I(12)); }},
    {EmfRecord::SetViewportExtEx, 16, [](R r, D dc) { dc.SetViewportExt(r.I(8), r.I(12)); }},
    {EmfRecord::SetViewportOrgEx, 16, [](R r, D dc) { dc.SetViewportOrg(r.I(8), r.I(12)); }},
    {EmfRecord::SetPixelV, 20, [](R r, D dc) { dc.SetPixel(r.Point(8), r.U(16)); }},
    {EmfRecord::SetMapMode, 12, [](R r, D dc) { dc.SetMapMode(r.I(8)); }},
    {EmfRecord::SetBkMode, 12, [](R r, D dc) { dc.SetBkMode(r.I(8)); }},
    {EmfRecord::SetPolyFillMode, 12, [](R r, D dc) { dc.SetPolyFillMode(r.I(8)); }},
    {EmfRecord::SetRop2, 12, [](R r, D dc) { dc.SetRop2(r.I(8)); }},
    {EmfRecord::SetTextAlign, 12, [](R r, D dc) { dc.SetTextAlign(r.U(8)); }},
    {EmfRecord::SetTextColor, 12, [](R r, D dc) { dc.SetTextColor(r.U(8)); }},
    {EmfRecord::SetBkColor, 12, [](R r, D dc) { dc.SetBkColor(r.U(8)); }},
    {EmfRecord::OffsetClipRgn, 16, [](R r, D dc) { dc.OffsetClipRegion(r.I(8), r.I(12)); }},
    {EmfRecord::MoveToEx, 16, [](R r, D dc) { dc.MoveTo(r.Point(8)); }},
    {EmfRecord::ExcludeClipRect, 24, [](R r, D dc) { dc.ExcludeClipRect(r.Box(8)); }},
    {EmfRecord::IntersectClipRect, 24, [](R r, D dc) { dc.IntersectClipRect(r.Box(8)); }},
    {EmfRecord::ScaleViewportExtEx, 24, [](R r, D dc) { dc.ScaleViewportExt(r.I(8), r.I(12), r.I(16), r.I(20)); }},
    {EmfRecord::ScaleWindowExtEx, 24, [](R r, D dc) { dc.ScaleWindowExt(r.I(8), r.I(12), r.I(16), r.I(20)); }},
    {EmfRecord::SaveDc, 8, [](R, D dc) { dc.SaveDC(); }},
    {EmfRecord::RestoreDc, 12, [](R r, D dc) { dc.RestoreDC(r.I(8)); }},
    {EmfRecord::SetWorldTransform, 32, [](R r, D dc) { WorldTransformRecord(r, true, dc); }},
    {EmfRecord::ModifyWorldTransform, 36, [](R r, D dc) { WorldTransformRecord(r, false, dc); }},
    {EmfRecord::SelectObject, 12, SelectRecord, RecordRole::kSelects},
    // CREATEPEN: index, LOGPEN (style, width as a point, colour).
    {EmfRecord::CreatePen, 28,
     [](R r, D dc) {
       dc.CreateObject(r.U(8), Pen{r.U(12), double(r.I(16)), r.U(24), {}});
     },
     RecordRole::kCreates},
    {EmfRecord::CreateBrushIndirect, 24,
     [](R r, D dc) {
       dc.CreateObject(r.U(8), Brush{r.U(12), r.U(16), r.U(20), {}});
     },
     RecordRole::kCreatesBrush},
    {EmfRecord::DeleteObject, 12, [](R r, D dc) { dc.DeleteObject(r.U(8)); }, RecordRole::kDeletes},
    // ANGLEARC: centre, radius, start and sweep in degrees.
    {EmfRecord::AngleArc, 28, [](R r, D dc) { dc.AngleArc(r.Point(8), r.U(16), r.F(20), r.F(24)); }},
    {EmfRecord::Ellipse, 24, [](R r, D dc) { dc.Ellipse(r.Box(8)); }},
    {EmfRecord::Rectangle, 24, [](R r, D dc) { dc.Rectangle(r.Box(8)); }},
    {EmfRecord::RoundRect, 32, [](R r, D dc) { dc.RoundRect(r.Box(8), r.I(24), r.I(28)); }},
    {EmfRecord::Arc, 40, [](R r, D dc) { dc.Arc(r.Box(8), r.Point(24), r.Point(32)); }},
    {EmfRecord::Chord, 40, [](R r, D dc) { dc.Chord(r.Box(8), r.Point(24), r.Point(32)); }},
    {EmfRecord::Pie, 40, [](R r, D dc) { dc.Pie(r.Box(8), r.Point(24), r.Point(32)); }},
    // CREATEPALETTE: index, LOGPALETTE (version, count, PALETTEENTRY values).
    {EmfRecord::CreatePalette, 12,
     [](R r, D dc) { dc.CreateObject(r.U(8), dc.MakePalette(PaletteEntries(r, 16, r.U(12) >> 16))); },
     RecordRole::kCreates},
    {EmfRecord::SelectPalette, 12, [](R r, D dc) { dc.SelectPalette(r.U(8) & 0x7FFFFFFFu, r.U(8) & 0x80000000u); }},
    // SETPALETTEENTRIES: index, start, count, values; RESIZEPALETTE: index, count.
    {EmfRecord::SetPaletteEntries, 20,
     [](R r, D dc) { dc.SetPaletteEntries(r.U(8), r.U(12), PaletteEntries(r, 20, r.U(16))); }},
    {EmfRecord::ResizePalette, 16,
     [](R r, D dc) { dc.ResizePalette(r.U(8), std::min<std::uint32_t>(r.U(12), 0xFFFF)); }},
    {EmfRecord::LineTo, 16, [](R r, D dc) { dc.LineTo(r.Point(8)); }},
    {EmfRecord::ArcTo, 40, [](R r, D dc) { dc.ArcTo(r.Box(8), r.Point(24), r.Point(32)); }},
    {EmfRecord::SetArcDirection, 12, [](R r, D dc) { dc.SetArcDirection(r.I(8)); }},
    {EmfRecord::SetMiterLimit, 12, [](R r, D dc) { dc.SetMiterLimit(r.U(8)); }},
    {EmfRecord::BeginPath, 8, [](R, D dc) { dc.BeginPath(); }},
    {EmfRecord::EndPath, 8, [](R, D dc) { dc.EndPath(); }},
    {EmfRecord::CloseFigure, 8, [](R, D dc) { dc.CloseFigure(); }},
    {EmfRecord::FillPath, 8, [](R, D dc) { dc.FillPath(); }},
    {EmfRecord::StrokeAndFillPath, 8, [](R, D dc) { dc.StrokeAndFillPath(); }},
    {EmfRecord::StrokePath, 8, [](R, D dc) { dc.StrokePath(); }},
    {EmfRecord::SelectClipPath, 12, [](R r, D dc) { dc.SelectClipPath(r.I(8)); }},
    {EmfRecord::AbortPath, 8, [](R, D dc) { dc.AbortPath(); }},
    {EmfRecord::ExtSelectClipRgn, 16, ClipRegionRecord},
    // FILLRGN: bounds, size, brush, RGNDATA; FRAMERGN: the same with the width and height
    // before the data; INVERTRGN and PAINTRGN: bounds, size, RGNDATA.
    {EmfRecord::FillRgn, 32,
     [](R r, D dc) { dc.FillRegion(RegionRects(r, 32, r.U(24)), r.U(28) & 0x7FFFFFFFu, r.U(28) & 0x80000000u); }},
    {EmfRecord::FrameRgn, 40,
     [](R r, D dc) {
       dc.FrameRegion(RegionRects(r, 40, r.U(24)), r.U(28) & 0x7FFFFFFFu, r.U(28) & 0x80000000u, r.I(32), r.I(36));
     }},
    {EmfRecord::InvertRgn, 28, [](R r, D dc) { dc.InvertRegion(RegionRects(r, 28, r.U(24))); }},
    {EmfRecord::PaintRgn, 28, [](R r, D dc) { dc.PaintRegion(RegionRects(r, 28, r.U(24))); }},
    {EmfRecord::BitBlt, 100, [](R r, D dc) { BltRecord(r, EmfRecord::BitBlt, dc); }, RecordRole::kBlits},
    {EmfRecord::StretchBlt, 108, [](R r, D dc) { BltRecord(r, EmfRecord::StretchBlt, dc); }, RecordRole::kBlits},
    {EmfRecord::AlphaBlend, 108, [](R r, D dc) { BltRecord(r, EmfRecord::AlphaBlend, dc); }, RecordRole::kBlits},
    {EmfRecord::TransparentBlt, 108, [](R r, D dc) { BltRecord(r, EmfRecord::TransparentBlt, dc); },
     RecordRole::kBlits},
    {EmfRecord::MaskBlt, 128, [](R r, D dc) { BltRecord(r, EmfRecord::MaskBlt, dc); }, RecordRole::kBlits},
    {EmfRecord::PlgBlt, 140, PlgBltRecord, RecordRole::kBlits},
    {EmfRecord::SetDiBitsToDevice, 68, SetDibBitsRecord, RecordRole::kBlits},
    {EmfRecord::StretchDiBits, 80, StretchDibBitsRecord, RecordRole::kBlits},
    {EmfRecord::ExtCreateFontIndirectW, 40, [](R r, D dc) { dc.CreateObject(r.U(8), ReadLogFont(r, 12)); },
     RecordRole::kCreates},
    {EmfRecord::ExtTextOutA, 76, [](R r, D dc) { TextRecord(r, false, dc); }},
    {EmfRecord::ExtTextOutW, 76, [](R r, D dc) { TextRecord(r, true, dc); }},
    {EmfRecord::PolyTextOutA, 40, [](R r, D dc) { PolyTextRecord(r, false, dc); }},
    {EmfRecord::PolyTextOutW, 40, [](R r, D dc) { PolyTextRecord(r, true, dc); }},
    {EmfRecord::SmallTextOut, 36, SmallTextRecord},
    {EmfRecord::CreateMonoBrush, 32, [](R r, D dc) { PatternBrushRecord(r, true, dc); }, RecordRole::kCreatesBrush},
    {EmfRecord::CreateDibPatternBrushPt, 32, [](R r, D dc) { PatternBrushRecord(r, false, dc); },
     RecordRole::kCreatesBrush},
    {EmfRecord::ExtCreatePen, 52, [](R r, D dc) { dc.CreateObject(r.U(8), ExtPen(r)); }, RecordRole::kCreates},
};

/// The entry of `type`, or null for a record that is skipped (unknown, a comment, or one
/// without drawing).
const Entry* Find(std::uint32_t type) {
  static const std::array<const Entry*, 128> index = [] {
    std::array<const Entry*, 128> a{};
    for (const Entry& e : kEntries) a[Number(e.type)] = &e;
    return a;
  }();
  return type < index.size() ? index[type] : nullptr;
}

/// Visits the records after the header, each as its whole bytes, until the end record,
/// a record that does not fit the first `total` bytes (the header's length), the record
/// cap, or `visit` returns false. Gives whether the walk stopped inside `bytes` for one of
/// those reasons (and not because the records run on past them).
template <class Visit>
bool WalkRecords(std::span<const std::uint8_t> bytes, std::uint64_t total, Visit&& visit) {
  const LeReader r(bytes);
  std::size_t at = 0;
  for (std::size_t n = 0; n < kMaxMetafileRecords; ++n) {
    std::uint32_t type = 0, size = 0;
    if (at + 8 > total) return true;
    if (!r.U32(at, type) || !r.U32(at + 4, size)) return false;
    if (size < 8 || size > total - at) return true;  // cut off
    if (type == Number(EmfRecord::Eof)) return true;
    if (!r.Has(at, size)) return false;
    if (n > 0 && !visit(type, bytes.subspan(at, size))) return true;
    at += size;
  }
  return true;
}

}  // namespace

namespace {

// Plays the records at nesting level `depth`; a nested drawing's work is charged to
// `outer`, whose work it starts from.
void Play(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts, int depth,
          DeviceContext* outer) {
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
  if (outer) dc.Spend(outer->Work());
  dc.ResizeObjectTable(handles);
  EmfPlusPlayer plus(dc, depth, bytes.size());

  WalkRecords(bytes, std::min<std::uint64_t>(total, bytes.size()), [&](std::uint32_t type, Bytes record) {
    if (type == Number(EmfRecord::GdiComment)) {
      plus.PlayComment(record);
    } else if (!plus.SkipsGdi()) {
      const Entry* e = Find(type);
      if (e && record.size() >= e->min_size) e->play(Record(record), dc);
    }
    return !dc.Exhausted();
  });
  if (outer) outer->Spend(dc.Work() - outer->Work());
}

// The object whose parts are coming in the EMF+ records, and the bytes still to come.
struct PlusParts {
  int id = -1;
  std::uint64_t left = 0;
};

BitmapCost EmfCost(std::span<const std::uint8_t> head, std::uint64_t file_size, int depth, std::int64_t surface);

// The bitmaps of the EMF+ objects a comment defines: an image's, or a texture brush's,
// read from the object's first part, the later parts followed as the player gathers them;
// an embedded metafile's own, held while it is drawn (at nesting level `depth` + 1) with
// the layer it is drawn on: the part of the surface (`surface` pixels) it covers, at most
// kMaxMetafileLayerPixels; a metafile it embeds in turn is drawn on a layer of that.
bool TallyEmfPlus(Bytes record, PlusParts& parts, int depth, std::int64_t surface, BitmapTally& tally) {
  bool go = true;
  WalkEmfPlusRecords(record, [&](std::uint16_t type, std::uint16_t flags, Bytes data) {
    if (type != Number(EmfPlusRecord::DefineObject)) return true;
    const bool continued = flags & 0x8000;
    const int id = flags & 0xFF;
    const std::uint64_t part = continued ? (data.size() >= 4 ? data.size() - 4 : 0) : data.size();
    if (parts.id == id && part <= parts.left) {  // a later part
      parts.left -= part;
      if (!continued || parts.left == 0) parts = PlusParts{};
      return true;
    }
    parts = PlusParts{};
    if (continued && data.size() >= 4) {
      const std::uint64_t total = GetLe32(data.data());
      if (part < total) parts = PlusParts{id, total - part};
    }
    const Bytes object = data.subspan(continued ? std::min<std::size_t>(4, data.size()) : 0);
    const int kind = (flags >> 8) & 0x7F;
    std::int64_t pixels = 0;
    if (kind == int(EmfPlusObjectType::Image)) pixels = plus::ImagePixels(object);
    if (kind == int(EmfPlusObjectType::Brush)) pixels = plus::TextureBrushPixels(object);
    const plus::Data image(object);
    if (kind == int(EmfPlusObjectType::Image) && image.U(4) == 2 && depth + 1 <= kMaxMetafileNesting) {
      // Type, size and bytes of the metafile, as far as they lie in this part.
      const std::uint32_t format = image.U(8), size = image.U(12);
      const Bytes nested = image.From(16).first(std::min<std::size_t>(size, image.From(16).size()));
      const std::int64_t layer = std::clamp<std::int64_t>(surface, 0, kMaxMetafileLayerPixels);
      const std::uint64_t layer_bytes = std::uint64_t(layer) * 4;
      if (format >= 1 && format <= 2) tally.Nested(layer_bytes + WmfBitmapCost(nested, size).peak_bytes);
      if (format >= 3 && format <= 5) tally.Nested(layer_bytes + EmfCost(nested, size, depth + 1, layer).peak_bytes);
    }
    go = tally.PlusObject(std::size_t(id), pixels);
    return go;
  });
  return go;
}

// The bitmap cost of an EMF at nesting level `depth`, drawn on `surface` pixels.
BitmapCost EmfCost(std::span<const std::uint8_t> head, std::uint64_t file_size, int depth, std::int64_t surface) {
  const LeReader r(head);
  std::uint32_t total = 0;
  std::uint16_t handles = 0;
  if (!r.U32(48, total) || !r.U16(56, handles)) return BitmapCost{0, head.size() >= file_size, 0};
  BitmapTally tally(handles);
  PlusParts plus_parts;
  // Every object record has its index at 8; one with the top bit set names a stock object.
  const bool complete =
      WalkRecords(head, std::min<std::uint64_t>(total, file_size), [&](std::uint32_t type, Bytes record) {
        if (type == Number(EmfRecord::GdiComment)) return TallyEmfPlus(record, plus_parts, depth, surface, tally);
        const Entry* e = Find(type);
        if (!e || record.size() < e->min_size) return true;
        const Record rec(record);
        const std::uint32_t index = rec.U(8);
        const bool stock = e->role == RecordRole::kSelects && (index & 0x80000000u);
        const bool dib = e->role == RecordRole::kCreatesBrush || e->role == RecordRole::kBlits;
        if (!tally.Tally(e->role, stock ? -1 : std::int64_t(index),
                         dib ? SourceDib(rec, e->type).info : std::span<const std::uint8_t>()))
          return false;
        // A mask is decoded after its source.
        DibHeader mask;
        return !ReadDibHeader(MaskOf(rec, e->type).dib.info, mask) ||
               tally.Blit(std::int64_t(mask.width) * mask.height);
      });
  return tally.Result(complete);
}

}  // namespace

void PlayEmf(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts) {
  Play(bytes, target, surface, fonts, 0, nullptr);
}

void PlayEmfNested(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts,
                   int depth, DeviceContext& outer) {
  Play(bytes, target, surface, fonts, depth, &outer);
}

BitmapCost EmfBitmapCost(std::span<const std::uint8_t> head, std::uint64_t file_size, std::int64_t surface_pixels) {
  return EmfCost(head, file_size, 0, surface_pixels);
}

}  // namespace platform::metafile
