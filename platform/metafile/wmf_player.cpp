// The WMF record reader: 16-bit records after the WMF header (and the placeable header
// before it, when there is one).
//
// A record is its size in 16-bit words (4 bytes), its function (2 bytes) and parameters.
// Single points are stored y first; point arrays x first. The device the records draw on
// is the one the drawing was made on (a placeable file's units, or a 96-dpi screen): the
// window starts as the frame (the placeable header's box, or a plain WMF's bounds) and the
// viewport as the whole device; the records change both, and the map mode, as GDI would,
// and the device is stretched onto the picture drawn.
#include <QImage>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/byte_order.h"
#include "platform/metafile/bitmap_tally.h"
#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/dib_charge.h"
#include "platform/metafile/emfplus_player.h"
#include "platform/metafile/player.h"
#include "platform/metafile/records.h"
#include "platform/metafile/text.h"

namespace platform::metafile {

namespace {

constexpr std::size_t kPlaceableSize = 22;

bool Placeable(std::span<const std::uint8_t> bytes) {
  std::uint32_t key = 0;
  return LeReader(bytes).U32(0, key) && key == kPlaceableWmfKey;
}

/// Where the WMF header starts: after the placeable header, or at the start of a plain WMF.
std::size_t HeaderAt(std::span<const std::uint8_t> bytes) { return Placeable(bytes) ? kPlaceableSize : 0; }

/// One record's parameters, read by word index; every read is checked against the
/// record's own size.
class Params {
 public:
  Params(const LeReader& file, std::size_t at, std::size_t words) : r_(file), at_(at), words_(words) {}
  std::size_t Words() const { return words_; }
  bool Has(std::size_t words) const { return words <= words_; }
  std::int16_t S(std::size_t i) const {
    std::int16_t v = 0;
    if (i < words_) r_.I16(at_ + 2 * i, v);
    return v;
  }
  std::uint16_t U(std::size_t i) const { return std::uint16_t(S(i)); }
  std::uint32_t U32(std::size_t i) const { return std::uint32_t(U(i)) | (std::uint32_t(U(i + 1)) << 16); }
  std::span<const std::uint8_t> Bytes(std::size_t from_word) const {
    if (from_word >= words_) return {};
    return {r_.Data() + at_ + 2 * from_word, 2 * (words_ - from_word)};
  }
  /// `count` points of two words each, x first, from word `from`; empty if they do not fit.
  std::vector<QPointF> Points(std::size_t from, std::size_t count) const {
    std::vector<QPointF> pts;
    if (from > words_ || count > (words_ - from) / 2) return pts;
    pts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) pts.emplace_back(S(from + 2 * i), S(from + 2 * i + 1));
    return pts;
  }
  /// A rectangle stored bottom, right, top, left from word `from`.
  QRectF Box(std::size_t from) const {
    return QRectF(QPointF(S(from + 3), S(from + 2)), QPointF(S(from + 1), S(from)));
  }

 private:
  const LeReader& r_;
  std::size_t at_;
  std::size_t words_;
};

Font ReadFont(std::span<const std::uint8_t> b) {
  Font f;
  const LeReader r(b);
  std::int16_t v[5] = {};
  for (int i = 0; i < 5; ++i) r.I16(2 * std::size_t(i), v[i]);
  f.height = v[0];
  f.width = v[1];
  f.escapement = v[2];
  f.weight = v[4];
  if (b.size() >= 18) {
    f.italic = b[10] != 0;
    f.underline = b[11] != 0;
    f.strike_out = b[12] != 0;
    f.charset = b[13];
  }
  if (b.size() > 18) f.face = DecodeText(b.subspan(18, std::min<std::size_t>(32, b.size() - 18)), f.charset, true);
  return f;
}

/// The packed DIB that a record of `function` decodes, for its drawing or its brush;
/// empty for none.
std::span<const std::uint8_t> SourceDib(const Params& p, WmfRecord function) {
  switch (function) {
    case WmfRecord::DibCreatePatternBrush:  // style, usage, DIB
      return p.Has(2) && p.U(1) <= 1 ? p.Bytes(2) : std::span<const std::uint8_t>();
    case WmfRecord::DibBitBlt:  // without a DIB: 9 words, a reserved one among them
      return p.Words() == 9 ? std::span<const std::uint8_t>() : p.Bytes(8);
    case WmfRecord::DibStretchBlt:
      return p.Words() == 11 ? std::span<const std::uint8_t>() : p.Bytes(10);
    case WmfRecord::StretchDib:  // usage: DIB_RGB_COLORS 0 or DIB_PAL_COLORS 1
      return p.U(2) <= 1 ? p.Bytes(11) : std::span<const std::uint8_t>();
    case WmfRecord::SetDibToDev:
      return p.U(0) <= 1 ? p.Bytes(9) : std::span<const std::uint8_t>();
    default:
      return {};
  }
}

/// Whether the colour table of the DIB of a record of `function` holds palette indexes
/// (DIB_PAL_COLORS).
bool PaletteColours(const Params& p, WmfRecord function) {
  switch (function) {
    case WmfRecord::DibCreatePatternBrush:
      return p.U(1) == 1;
    case WmfRecord::StretchDib:
      return p.U(2) == 1;
    case WmfRecord::SetDibToDev:
      return p.U(0) == 1;
    default:
      return false;
  }
}

// A DIB's source rectangle: its y counts from the bottom row for a bottom-up DIB.
QRectF DibSource(const DibHeader& h, double x, double y, double w, double h_) {
  if (!h.top_down) y = h.height - y - h_;
  return QRectF(x, y, w, h_);
}

void ArcRecord(const Params& p, WmfRecord function, DeviceContext& dc) {
  // yEnd, xEnd, yStart, xStart, box.
  const QPointF end(p.S(1), p.S(0)), start(p.S(3), p.S(2));
  const QRectF box = p.Box(4);
  if (function == WmfRecord::Arc) dc.Arc(box, start, end);
  if (function == WmfRecord::Pie) dc.Pie(box, start, end);
  if (function == WmfRecord::Chord) dc.Chord(box, start, end);
}

void PolyPolygonRecord(const Params& p, DeviceContext& dc) {
  // The count, the counts, the points.
  const std::size_t polys = p.U(0);
  if (!p.Has(1 + polys)) return;
  std::vector<std::uint32_t> counts(polys);
  std::size_t total = 0;
  for (std::size_t i = 0; i < polys; ++i) total += counts[i] = p.U(1 + i);
  const std::vector<QPointF> pts = p.Points(1 + polys, total);
  if (!pts.empty()) dc.PolyPolygon(pts, counts);
}

void TextOutRecord(const Params& p, DeviceContext& dc) {
  // Length, string, y, x.
  const std::size_t n = p.U(0);
  const std::size_t string_words = (n + 1) / 2;
  if (!p.Has(1 + string_words + 2)) return;
  const QString text = DecodeText(p.Bytes(1).first(n), dc.CurrentCharset(), false);
  dc.TextOut(QPointF(p.S(2 + string_words), p.S(1 + string_words)), text, {});
}

void ExtTextOutRecord(const Params& p, DeviceContext& dc) {
  // y, x, count, options, [rectangle], string, [dx].
  const std::size_t n = p.U(2);
  const unsigned options = p.U(3);
  TextOptions o;
  std::size_t at = 4;
  if (options & 6) {
    if (!p.Has(8)) return;
    o.rect = QRectF(QPointF(p.S(4), p.S(5)), QPointF(p.S(6), p.S(7)));
    o.opaque = options & 2;
    o.clipped = options & 4;
    at = 8;
  }
  const std::size_t string_words = (n + 1) / 2;
  if (!p.Has(at + string_words)) return;
  const QString text = DecodeText(p.Bytes(at).first(n), dc.CurrentCharset(), false);
  if (p.Has(at + string_words + n)) {
    for (std::size_t i = 0; i < n; ++i) o.dx.push_back(p.S(at + string_words + i));
  }
  dc.TextOut(QPointF(p.S(1), p.S(0)), text, o);
}

/// Decodes the packed DIB that a record of `function` carries, its decoding charged
/// (ChargedDib), and hands the image (null when the rows did not decode) and its header to
/// `use`; nothing is decoded when the header does not read. A colour table of palette
/// indexes is read through the selected palette. With `rows` > 0 only that many rows are
/// read (ReadPackedDib).
template <class Use>
void UseDib(DeviceContext& dc, const Params& p, WmfRecord function, Use&& use, int rows = 0) {
  const std::span<const std::uint8_t> dib = SourceDib(p, function);
  DibHeader h;
  if (!ReadDibHeader(dib, h)) return;
  ChargedDib(
      dc, std::int64_t(h.width) * h.height,
      [&] {
        return PaletteColours(p, function) ? ReadPackedDib(dc.PaletteColoursDib(dib, true), rows)
                                           : ReadPackedDib(dib, rows);
      },
      [&](const QImage& img) { use(img, h); });
}

void PatternBrushRecord(const Params& p, DeviceContext& dc) {
  // A brush whose bitmap does not decode is a grey stand-in that keeps the slot.
  const Brush stand_in{0, 0x808080, 0, {}};
  bool made = false;
  UseDib(dc, p, WmfRecord::DibCreatePatternBrush, [&](const QImage& img, const DibHeader&) {
    dc.CreateObject(-1, img.isNull() ? stand_in : Brush{5, 0, 0, img});
    made = true;
  });
  if (!made && !dc.Exhausted()) dc.CreateObject(-1, stand_in);
}

void DibBitBltRecord(const Params& p, DeviceContext& dc) {
  // rop, ySrc, xSrc, [reserved,] height, width, yDest, xDest, [DIB].
  if (p.Words() == 9) {
    dc.StretchBlt(QRectF(p.S(8), p.S(7), p.S(6), p.S(5)), QImage(), {}, p.U32(0));
    return;
  }
  UseDib(dc, p, WmfRecord::DibBitBlt, [&](const QImage& img, const DibHeader&) {
    if (img.isNull()) return;
    const QRectF dest(p.S(7), p.S(6), p.S(5), p.S(4));
    dc.StretchBlt(dest, img, QRectF(p.S(3), p.S(2), p.S(5), p.S(4)), p.U32(0));
  });
}

void DibStretchBltRecord(const Params& p, DeviceContext& dc) {
  // rop, srcH, srcW, ySrc, xSrc, [reserved,] destH, destW, yDest, xDest, [DIB].
  if (p.Words() == 11) {
    dc.StretchBlt(QRectF(p.S(10), p.S(9), p.S(8), p.S(7)), QImage(), {}, p.U32(0));
    return;
  }
  UseDib(dc, p, WmfRecord::DibStretchBlt, [&](const QImage& img, const DibHeader&) {
    if (img.isNull()) return;
    dc.StretchBlt(QRectF(p.S(9), p.S(8), p.S(7), p.S(6)), img, QRectF(p.S(5), p.S(4), p.S(3), p.S(2)), p.U32(0));
  });
}

/// The BITMAP16 of a BitBlt or StretchBlt record; empty for none (the brush only).
std::span<const std::uint8_t> SourceBitmap16(const Params& p, WmfRecord function) {
  if (function == WmfRecord::BitBlt) return p.Words() == 9 ? std::span<const std::uint8_t>() : p.Bytes(8);
  return p.Words() == 11 ? std::span<const std::uint8_t>() : p.Bytes(10);
}

/// Decodes a BITMAP16 as UseDib does a DIB: charged, the image handed to `use`.
template <class Use>
void UseBitmap16(DeviceContext& dc, std::span<const std::uint8_t> bitmap, Use&& use) {
  DibHeader h;
  if (!ReadBitmap16Header(bitmap, h)) return;
  ChargedDib(
      dc, std::int64_t(h.width) * h.height, [&] { return ReadBitmap16(bitmap); }, [&](const QImage& img) { use(img); });
}

void BitBltRecord(const Params& p, DeviceContext& dc) {
  // As DibBitBlt, with a device-dependent bitmap: a monochrome one takes the text and
  // background colours.
  if (p.Words() == 9) {
    dc.StretchBlt(QRectF(p.S(8), p.S(7), p.S(6), p.S(5)), QImage(), {}, p.U32(0));
    return;
  }
  const std::span<const std::uint8_t> bitmap = SourceBitmap16(p, WmfRecord::BitBlt);
  UseBitmap16(dc, bitmap, [&](const QImage& img) {
    if (img.isNull()) return;
    DeviceContext::Blit b;
    b.image = img;
    b.src = QRectF(p.S(3), p.S(2), p.S(5), p.S(4));
    b.rop = p.U32(0);
    b.monochrome = bitmap[9] == 1;
    const QRectF dest(p.S(7), p.S(6), p.S(5), p.S(4));
    dc.PlgBlt(dest.topLeft(), dest.topRight(), dest.bottomLeft(), b);
  });
}

void StretchBltRecord(const Params& p, DeviceContext& dc) {
  if (p.Words() == 11) {
    dc.StretchBlt(QRectF(p.S(10), p.S(9), p.S(8), p.S(7)), QImage(), {}, p.U32(0));
    return;
  }
  const std::span<const std::uint8_t> bitmap = SourceBitmap16(p, WmfRecord::StretchBlt);
  UseBitmap16(dc, bitmap, [&](const QImage& img) {
    if (img.isNull()) return;
    DeviceContext::Blit b;
    b.image = img;
    b.src = QRectF(p.S(5), p.S(4), p.S(3), p.S(2));
    b.rop = p.U32(0);
    b.monochrome = bitmap[9] == 1;
    const QRectF dest(p.S(9), p.S(8), p.S(7), p.S(6));
    dc.PlgBlt(dest.topLeft(), dest.topRight(), dest.bottomLeft(), b);
  });
}

void StretchDibRecord(const Params& p, DeviceContext& dc) {
  // rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB.
  UseDib(dc, p, WmfRecord::StretchDib, [&](const QImage& img, const DibHeader& h) {
    if (img.isNull()) return;
    const QRectF src = DibSource(h, p.S(6), p.S(5), p.S(4), p.S(3));
    dc.StretchBlt(QRectF(p.S(10), p.S(9), p.S(8), p.S(7)), img, src, p.U32(0));
  });
}

void SetDibToDevRecord(const Params& p, DeviceContext& dc) {
  // usage, scan count, start scan, yDib, xDib, height, width, yDest, xDest, DIB: the
  // source rectangle at one device pixel a pixel, of a DIB whose bits hold its scan lines
  // [start, start + count): a band of it, which draws the part of the rectangle in the
  // band only. No count: all the rows there are.
  DibHeader h;
  if (!ReadDibHeader(SourceDib(p, WmfRecord::SetDibToDev), h)) return;
  const int scans = p.U(1);
  const int lines = scans == 0 || scans > h.height ? h.height : scans;
  const std::optional<DibBand> band =
      BandOf(h.top_down, p.U(2), lines, QRectF(p.S(4), p.S(3), p.S(6), p.S(5)), QPointF(p.S(8), p.S(7)));
  UseDib(
      dc, p, WmfRecord::SetDibToDev,
      [&](const QImage& img, const DibHeader&) {
        if (!img.isNull() && band) dc.StretchBlt(band->dest, img, band->src, 0x00CC0020);
      },
      lines);
}

/// `count` PALETTEENTRY values from word `from`, as many of them as the record holds.
std::span<const std::uint8_t> PaletteEntries(const Params& p, std::size_t from, std::size_t count) {
  const std::span<const std::uint8_t> b = p.Bytes(from);
  return b.first(std::min(b.size() / 4, count) * 4);
}

void RegionRecord(const Params& p, DeviceContext& dc) {
  // Region object: next in chain, object type, object count (2 words), size, scan count,
  // largest scan, bounding box (4 words), then the scans: a count of x coordinates, top,
  // bottom, the left and right of each span, the count again. Every create takes a slot,
  // however short; the rectangles are charged as they are read.
  std::vector<QRect> rects;
  const std::size_t scans = p.U(5);
  std::size_t at = 11;
  for (std::size_t i = 0; i < scans && p.Has(at + 3); ++i) {
    const std::size_t count = p.U(at) & ~std::size_t(1);
    if (!p.Has(at + 4 + count)) break;
    const int top = p.S(at + 1), bottom = p.S(at + 2);
    if (!dc.Spend(std::int64_t(count) / 2 + 1)) break;
    for (std::size_t k = 0; k < count; k += 2) {
      const int left = p.S(at + 3 + k), right = p.S(at + 4 + k);
      if (right > left && bottom > top) rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    at += 4 + count;
  }
  dc.CreateObject(-1, Region{std::move(rects)});
}

/// One record function: the parameter words that hold every fixed field its handler
/// reads, and the handler.
struct Entry {
  WmfRecord function;
  std::size_t min_words;
  void (*play)(const Params&, DeviceContext&);
  RecordRole role = RecordRole::kDraws;
};

using P = const Params&;
using D = DeviceContext&;

constexpr Entry kEntries[] = {
    {WmfRecord::SetBkColor, 2, [](P p, D dc) { dc.SetBkColor(p.U32(0)); }},
    {WmfRecord::SetBkMode, 1, [](P p, D dc) { dc.SetBkMode(p.U(0)); }},
    {WmfRecord::SetRop2, 1, [](P p, D dc) { dc.SetRop2(p.U(0)); }},
    {WmfRecord::SetPolyFillMode, 1, [](P p, D dc) { dc.SetPolyFillMode(p.U(0)); }},
    {WmfRecord::SetTextAlign, 1, [](P p, D dc) { dc.SetTextAlign(p.U(0)); }},
    {WmfRecord::SetTextColor, 2, [](P p, D dc) { dc.SetTextColor(p.U32(0)); }},
    {WmfRecord::SetWindowOrg, 2, [](P p, D dc) { dc.SetWindowOrg(p.S(1), p.S(0)); }},
    {WmfRecord::SetWindowExt, 2, [](P p, D dc) { dc.SetWindowExt(p.S(1), p.S(0)); }},
    {WmfRecord::OffsetWindowOrg, 2, [](P p, D dc) { dc.OffsetWindowOrg(p.S(1), p.S(0)); }},
    {WmfRecord::SetMapMode, 1, [](P p, D dc) { dc.SetMapMode(p.S(0)); }},
    {WmfRecord::SetViewportOrg, 2, [](P p, D dc) { dc.SetViewportOrg(p.S(1), p.S(0)); }},
    {WmfRecord::SetViewportExt, 2, [](P p, D dc) { dc.SetViewportExt(p.S(1), p.S(0)); }},
    {WmfRecord::OffsetViewportOrg, 2, [](P p, D dc) { dc.OffsetViewportOrg(p.S(1), p.S(0)); }},
    {WmfRecord::ScaleViewportExt, 4, [](P p, D dc) { dc.ScaleViewportExt(p.S(3), p.S(2), p.S(1), p.S(0)); }},
    // yDenom, yNum, xDenom, xNum.
    {WmfRecord::ScaleWindowExt, 4, [](P p, D dc) { dc.ScaleWindowExt(p.S(3), p.S(2), p.S(1), p.S(0)); }},
    {WmfRecord::LineTo, 2, [](P p, D dc) { dc.LineTo(QPointF(p.S(1), p.S(0))); }},
    {WmfRecord::MoveTo, 2, [](P p, D dc) { dc.MoveTo(QPointF(p.S(1), p.S(0))); }},
    {WmfRecord::ExcludeClipRect, 4, [](P p, D dc) { dc.ExcludeClipRect(p.Box(0)); }},
    {WmfRecord::IntersectClipRect, 4, [](P p, D dc) { dc.IntersectClipRect(p.Box(0)); }},
    {WmfRecord::OffsetClipRgn, 2, [](P p, D dc) { dc.OffsetClipRegion(p.S(1), p.S(0)); }},
    {WmfRecord::Ellipse, 4, [](P p, D dc) { dc.Ellipse(p.Box(0)); }},
    {WmfRecord::Rectangle, 4, [](P p, D dc) { dc.Rectangle(p.Box(0)); }},
    {WmfRecord::RoundRect, 6, [](P p, D dc) { dc.RoundRect(p.Box(2), p.S(1), p.S(0)); }},
    {WmfRecord::Arc, 8, [](P p, D dc) { ArcRecord(p, WmfRecord::Arc, dc); }},
    {WmfRecord::Pie, 8, [](P p, D dc) { ArcRecord(p, WmfRecord::Pie, dc); }},
    {WmfRecord::Chord, 8, [](P p, D dc) { ArcRecord(p, WmfRecord::Chord, dc); }},
    {WmfRecord::Polygon, 1, [](P p, D dc) { dc.Polygon(p.Points(1, p.U(0))); }},
    {WmfRecord::Polyline, 1, [](P p, D dc) { dc.Polyline(p.Points(1, p.U(0))); }},
    {WmfRecord::PolyPolygon, 1, PolyPolygonRecord},
    // Colour, y, x.
    {WmfRecord::SetPixel, 4, [](P p, D dc) { dc.SetPixel(QPointF(p.S(3), p.S(2)), p.U32(0)); }},
    {WmfRecord::TextOut, 1, TextOutRecord},
    {WmfRecord::ExtTextOut, 4, ExtTextOutRecord},
    {WmfRecord::SelectObject, 1, [](P p, D dc) { dc.SelectObject(p.U(0)); }, RecordRole::kSelects},
    {WmfRecord::DeleteObject, 1, [](P p, D dc) { dc.DeleteObject(p.U(0)); }, RecordRole::kDeletes},
    // Style, width (x, y), colour.
    {WmfRecord::CreatePenIndirect, 5,
     [](P p, D dc) {
       dc.CreateObject(-1, Pen{p.U(0), double(p.S(1)), p.U32(3), {}});
     },
     RecordRole::kCreates},
    // Style, colour, hatch.
    {WmfRecord::CreateBrushIndirect, 4,
     [](P p, D dc) {
       dc.CreateObject(-1, Brush{p.U(0), p.U32(1), p.U(3), {}});
     },
     RecordRole::kCreatesBrush},
    // A font, or a slot only for what is not drawn with: every create takes a slot, however
    // short, so that later indices stay right.
    {WmfRecord::CreateFontIndirect, 0, [](P p, D dc) { dc.CreateObject(-1, ReadFont(p.Bytes(0))); },
     RecordRole::kCreates},
    {WmfRecord::DibCreatePatternBrush, 0, PatternBrushRecord, RecordRole::kCreatesBrush},
    // Start, count, PALETTEENTRY values (a palette however short takes its slot).
    {WmfRecord::CreatePalette, 0, [](P p, D dc) { dc.CreateObject(-1, dc.MakePalette(PaletteEntries(p, 2, p.U(1)))); },
     RecordRole::kCreates},
    {WmfRecord::SelectPalette, 1, [](P p, D dc) { dc.SelectPalette(p.U(0)); }},
    // The selected palette's entries: start, count, values.
    {WmfRecord::SetPalEntries, 2, [](P p, D dc) { dc.SetPaletteEntries(-1, p.U(0), PaletteEntries(p, 2, p.U(1))); }},
    {WmfRecord::AnimatePalette, 2, [](P p, D dc) { dc.SetPaletteEntries(-1, p.U(0), PaletteEntries(p, 2, p.U(1))); }},
    {WmfRecord::ResizePalette, 1, [](P p, D dc) { dc.ResizePalette(-1, p.U(0)); }},
    {WmfRecord::CreatePatternBrush, 0, [](P, D dc) { dc.CreateObject(-1, Other{}); }, RecordRole::kCreates},
    {WmfRecord::CreateRegion, 0, RegionRecord, RecordRole::kCreates},
    // Region, brush; region, brush, height, width; region.
    {WmfRecord::FillRegion, 2, [](P p, D dc) { dc.FillRegion(dc.RegionObject(p.U(0)), p.U(1), false); }},
    {WmfRecord::FrameRegion, 4,
     [](P p, D dc) { dc.FrameRegion(dc.RegionObject(p.U(0)), p.U(1), false, p.S(3), p.S(2)); }},
    {WmfRecord::InvertRegion, 1, [](P p, D dc) { dc.InvertRegion(dc.RegionObject(p.U(0))); }},
    {WmfRecord::PaintRegion, 1, [](P p, D dc) { dc.PaintRegion(dc.RegionObject(p.U(0))); }},
    {WmfRecord::SelectClipRegion, 1, [](P p, D dc) { dc.SelectClipRegion(dc.RegionObject(p.U(0))); }},
    {WmfRecord::SaveDc, 0, [](P, D dc) { dc.SaveDC(); }},
    {WmfRecord::RestoreDc, 1, [](P p, D dc) { dc.RestoreDC(p.S(0)); }},
    // rop, height, width, y, x.
    {WmfRecord::PatBlt, 6,
     [](P p, D dc) { dc.StretchBlt(QRectF(p.S(5), p.S(4), p.S(3), p.S(2)), QImage(), {}, p.U32(0)); }},
    {WmfRecord::BitBlt, 8, BitBltRecord, RecordRole::kBlits},
    {WmfRecord::StretchBlt, 10, StretchBltRecord, RecordRole::kBlits},
    {WmfRecord::DibBitBlt, 8, DibBitBltRecord, RecordRole::kBlits},
    {WmfRecord::DibStretchBlt, 10, DibStretchBltRecord, RecordRole::kBlits},
    {WmfRecord::StretchDib, 11, StretchDibRecord, RecordRole::kBlits},
    {WmfRecord::SetDibToDev, 9, SetDibToDevRecord, RecordRole::kBlits},
};

/// The entry of `function`, or null for a record that is skipped (unknown, or without
/// drawing: escapes, palettes). The low byte tells the functions apart.
const Entry* Find(std::uint16_t function) {
  static const std::array<const Entry*, 256> index = [] {
    std::array<const Entry*, 256> a{};
    for (const Entry& e : kEntries) a[Number(e.function) & 0xFF] = &e;
    return a;
  }();
  const Entry* e = index[function & 0xFF];
  return e && Number(e->function) == function ? e : nullptr;
}

/// The records after the headers: a record is its size in words (4 bytes), its function
/// and its parameters. Visits each until the end record, a record that does not fit the
/// file's `file_size` bytes, the record cap, or `visit` returns false. Gives whether the
/// walk stopped inside `bytes` for one of those reasons (and not because the records run
/// on past them).
template <class Visit>
bool WalkRecords(std::span<const std::uint8_t> bytes, std::uint64_t file_size, Visit&& visit) {
  const LeReader r(bytes);
  const std::size_t header_at = HeaderAt(bytes);
  std::uint16_t header_words = 0;
  if (!r.U16(header_at + 2, header_words)) return bytes.size() >= file_size;
  std::size_t at = header_at + std::size_t(header_words) * 2;
  for (std::size_t n = 0; n < kMaxMetafileRecords; ++n) {
    std::uint32_t size_words = 0;
    std::uint16_t fn = 0;
    if (at + 6 > file_size) return true;
    if (!r.U32(at, size_words) || !r.U16(at + 4, fn)) return false;
    const std::uint64_t size = std::uint64_t(size_words) * 2;
    if (fn == Number(WmfRecord::Eof) || size_words < 3 || size > file_size - at) return true;  // the end, or cut off
    if (!r.Has(at, size)) return false;
    if (!visit(fn, Params(r, at + 6, size_words - 3))) return true;
    at += size;
  }
  return true;
}

/// Whether a record of `function` draws: the records before the first of them set up a
/// plain WMF's window.
bool Draws(std::uint16_t function) {
  switch (WmfRecord(function)) {
    case WmfRecord::LineTo:
    case WmfRecord::Polygon:
    case WmfRecord::Polyline:
    case WmfRecord::PolyPolygon:
    case WmfRecord::Rectangle:
    case WmfRecord::RoundRect:
    case WmfRecord::Ellipse:
    case WmfRecord::Arc:
    case WmfRecord::Pie:
    case WmfRecord::Chord:
    case WmfRecord::SetPixel:
    case WmfRecord::TextOut:
    case WmfRecord::ExtTextOut:
    case WmfRecord::PatBlt:
    case WmfRecord::BitBlt:
    case WmfRecord::StretchBlt:
    case WmfRecord::DibBitBlt:
    case WmfRecord::DibStretchBlt:
    case WmfRecord::StretchDib:
    case WmfRecord::SetDibToDev:
    case WmfRecord::FillRegion:
    case WmfRecord::FrameRegion:
    case WmfRecord::InvertRegion:
    case WmfRecord::PaintRegion:
    case WmfRecord::FloodFill:
    case WmfRecord::ExtFloodFill:
      return true;
    default:
      return false;
  }
}

/// The smallest rectangle holding the points given, in logical units.
struct Extent {
  bool empty = true;
  int left = 0, top = 0, right = 0, bottom = 0;
  void Add(double x, double y) {
    const int ix = int(x), iy = int(y);
    if (empty) {
      left = right = ix, top = bottom = iy, empty = false;
      return;
    }
    left = std::min(left, ix), right = std::max(right, ix);
    top = std::min(top, iy), bottom = std::max(bottom, iy);
  }
  void Add(const QRectF& r) {
    Add(r.left(), r.top());
    Add(r.right(), r.bottom());
  }
};

/// Adds the points that a record of `function` draws at (its figure's points or box, a
/// text's reference point, a bitmap's destination) to `e`.
void AddExtent(std::uint16_t function, const Params& p, Extent& e) {
  auto add_points = [&](const std::vector<QPointF>& pts) {
    for (const QPointF& q : pts) e.Add(q.x(), q.y());
  };
  auto add_rect = [&](std::size_t x) { e.Add(QRectF(p.S(x), p.S(x - 1), p.S(x - 2), p.S(x - 3))); };
  switch (WmfRecord(function)) {
    case WmfRecord::MoveTo:
    case WmfRecord::LineTo:
      if (p.Has(2)) e.Add(p.S(1), p.S(0));
      break;
    case WmfRecord::Rectangle:
    case WmfRecord::Ellipse:
      if (p.Has(4)) e.Add(p.Box(0));
      break;
    case WmfRecord::RoundRect:
      if (p.Has(6)) e.Add(p.Box(2));
      break;
    case WmfRecord::Arc:
    case WmfRecord::Pie:
    case WmfRecord::Chord:
      if (p.Has(8)) e.Add(p.Box(4));
      break;
    case WmfRecord::Polygon:
    case WmfRecord::Polyline:
      if (p.Has(1)) add_points(p.Points(1, p.U(0)));
      break;
    case WmfRecord::PolyPolygon: {
      const std::size_t polys = p.U(0);
      if (!p.Has(1 + polys)) break;
      std::size_t total = 0;
      for (std::size_t i = 0; i < polys; ++i) total += p.U(1 + i);
      add_points(p.Points(1 + polys, total));
      break;
    }
    case WmfRecord::SetPixel:
      if (p.Has(4)) e.Add(p.S(3), p.S(2));
      break;
    case WmfRecord::TextOut: {
      const std::size_t string_words = (std::size_t(p.U(0)) + 1) / 2;
      if (p.Has(3 + string_words)) e.Add(p.S(2 + string_words), p.S(1 + string_words));
      break;
    }
    case WmfRecord::ExtTextOut:
      if (p.Has(2)) e.Add(p.S(1), p.S(0));
      break;
    case WmfRecord::PatBlt:  // rop, height, width, y, x
      if (p.Has(6)) add_rect(5);
      break;
    case WmfRecord::DibBitBlt:  // ... height, width, yDest, xDest, [DIB]
      if (p.Words() == 9)
        add_rect(8);
      else if (p.Has(8))
        add_rect(7);
      break;
    case WmfRecord::DibStretchBlt:
      if (p.Words() == 11)
        add_rect(10);
      else if (p.Has(10))
        add_rect(9);
      break;
    case WmfRecord::StretchDib:
      if (p.Has(11)) add_rect(10);
      break;
    case WmfRecord::SetDibToDev:
      if (p.Has(9)) add_rect(8);
      break;
    default:
      break;
  }
}

/// Logical units per inch of a map mode at 96 dpi: the fixed modes their own, the others
/// one unit a pixel.
int UnitsPerInch(int mode) {
  switch (mode) {
    case kMmLoMetric:
      return 254;
    case kMmHiMetric:
      return 2540;
    case kMmLoEnglish:
      return 100;
    case kMmHiEnglish:
      return 1000;
    case kMmTwips:
      return 1440;
    default:
      return 96;
  }
}

}  // namespace

WmfFrame PlainWmfFrame(std::span<const std::uint8_t> head, std::uint64_t file_size) {
  // The window the records set before the first that draws.
  int mode = kMmText;
  int org_x = 0, org_y = 0, ext_x = 0, ext_y = 0;
  bool drew = false;
  bool complete = WalkRecords(head, file_size, [&](std::uint16_t fn, const Params& p) {
    if (Draws(fn)) {
      drew = true;
      return false;
    }
    if (fn == Number(WmfRecord::SetMapMode) && p.Has(1)) mode = p.S(0);
    if (fn == Number(WmfRecord::SetWindowOrg) && p.Has(2)) org_x = p.S(1), org_y = p.S(0);
    if (fn == Number(WmfRecord::OffsetWindowOrg) && p.Has(2)) org_x += p.S(1), org_y += p.S(0);
    if (fn == Number(WmfRecord::SetWindowExt) && p.Has(2) && p.S(0) != 0 && p.S(1) != 0) ext_x = p.S(1), ext_y = p.S(0);
    return true;
  });
  WmfFrame f;
  f.complete = complete || drew;
  f.units_per_inch = UnitsPerInch(mode);
  const bool fixed = mode >= kMmLoMetric && mode <= kMmTwips;  // these ignore the window's extent
  if (ext_x != 0 && !fixed) {
    f.left = org_x, f.top = org_y, f.right = org_x + ext_x, f.bottom = org_y + ext_y;
    return f;
  }
  // Without a window: what the records draw, in logical units.
  // The walk is charged as the drawing is, a call and each of its points: what lies past
  // the drawing-work budget would never be drawn.
  Extent e;
  std::int64_t work = 0;
  f.complete = WalkRecords(head, file_size, [&](std::uint16_t fn, const Params& p) {
    if (!Draws(fn) && fn != Number(WmfRecord::MoveTo)) return true;
    work += kChargePerCall + std::int64_t(p.Words() / 2);
    if (work > kMaxMetafilePixelWork) return false;
    AddExtent(fn, p, e);
    return true;
  });
  if (e.empty) return f;
  f.left = e.left, f.right = e.right;
  // The fixed modes' y axis points up: the top of the picture is the largest y.
  f.top = fixed ? e.bottom : e.top;
  f.bottom = fixed ? e.top : e.bottom;
  return f;
}

namespace {

// Plays the records; a nested drawing's work is charged to `outer`, whose work it starts
// from.
void Play(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts,
          DeviceContext* outer) {
  const LeReader r(bytes);
  WmfFrame frame;
  if (Placeable(bytes)) {
    std::int16_t box[4] = {};
    std::uint16_t inch = 0;
    for (std::size_t i = 0; i < 4; ++i)
      if (!r.I16(6 + 2 * i, box[i])) return;
    if (!r.U16(14, inch) || inch == 0) return;
    frame = WmfFrame{box[0], box[1], box[2], box[3], inch, true};
  } else {
    frame = PlainWmfFrame(bytes, bytes.size());
  }
  std::uint16_t objects = 0;
  if (!r.U16(HeaderAt(bytes) + 10, objects)) return;
  // The device is the one the drawing was made on, which the frame fills and which is
  // stretched onto the target; the records' own mapping works within it. A placeable
  // file's units are that device's (so many an inch, as its header says); a plain file's
  // device is a screen of 96 dpi.
  const double ext_x = frame.right - frame.left == 0 ? 1 : frame.right - frame.left;
  const double ext_y = frame.bottom - frame.top == 0 ? 1 : frame.bottom - frame.top;
  const double device_dpi = Placeable(bytes) ? frame.units_per_inch : 96.0;
  const double device_w = std::abs(ext_x) * device_dpi / frame.units_per_inch;
  const double device_h = std::abs(ext_y) * device_dpi / frame.units_per_inch;
  const QTransform device_to_surface = QTransform::fromScale(target.width / device_w, target.height / device_h) *
                                       QTransform::fromTranslate(-target.left, -target.top);
  DeviceContext dc(surface, device_to_surface, QPointF(device_dpi / 25.4, device_dpi / 25.4), fonts);
  dc.SetMapMode(kMmAnisotropic);
  dc.SetWindowOrg(frame.left, frame.top);
  dc.SetWindowExt(ext_x, ext_y);
  dc.SetViewportExt(device_w, device_h);
  dc.ResizeObjectTable(objects);
  if (outer) dc.Spend(outer->Work());

  WalkRecords(bytes, bytes.size(), [&](std::uint16_t fn, const Params& p) {
    const Entry* e = Find(fn);
    if (e && p.Has(e->min_words)) e->play(p, dc);
    return !dc.Exhausted();
  });
  if (outer) outer->Spend(dc.Work() - outer->Work());
}

}  // namespace

void PlayWmf(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts) {
  Play(bytes, target, surface, fonts, nullptr);
}

void PlayWmfNested(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts,
                   DeviceContext& outer) {
  Play(bytes, target, surface, fonts, &outer);
}

BitmapCost WmfBitmapCost(std::span<const std::uint8_t> head, std::uint64_t file_size) {
  const LeReader r(head);
  std::uint16_t objects = 0;
  if (!r.U16(HeaderAt(head) + 10, objects)) return BitmapCost{0, head.size() >= file_size, 0};
  BitmapTally tally(objects);
  // A WMF record creates in the lowest free slot; selects and deletes name theirs first.
  const bool complete = WalkRecords(head, file_size, [&](std::uint16_t fn, const Params& p) {
    const Entry* e = Find(fn);
    if (!e || !p.Has(e->min_words)) return true;
    const bool named = e->role == RecordRole::kSelects || e->role == RecordRole::kDeletes;
    if (e->function == WmfRecord::BitBlt || e->function == WmfRecord::StretchBlt) {
      DibHeader h;
      const bool has = ReadBitmap16Header(SourceBitmap16(p, e->function), h);
      return !has || tally.Blit(std::int64_t(h.width) * h.height);
    }
    const bool dib = e->role == RecordRole::kCreatesBrush || e->role == RecordRole::kBlits;
    return tally.Tally(e->role, named ? std::int64_t(p.U(0)) : -1,
                       dib ? SourceDib(p, e->function) : std::span<const std::uint8_t>());
  });
  return tally.Result(complete);
}

}  // namespace platform::metafile
