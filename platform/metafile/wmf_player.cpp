// The WMF record reader: 16-bit records after the placeable and WMF headers.
//
// A record is its size in 16-bit words (4 bytes), its function (2 bytes) and parameters.
// Single points are stored y first; point arrays x first. The window maps onto the whole
// picture (the placeable header's box) and viewport records are ignored, as a placeable
// file is drawn into the rectangle it is shown in.
#include <QImage>
#include <QTransform>
#include <vector>

#include "platform/byte_order.h"
#include "platform/metafile/device_context.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/player.h"
#include "platform/metafile/text.h"

namespace platform::metafile {

namespace {

constexpr std::size_t kPlaceableSize = 22;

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

// Source rectangle of a DIB drawn by StretchDIB: its y counts from the bottom row for a
// bottom-up DIB.
QRectF DibSource(const QImage& img, bool bottom_up_origin, double x, double y, double w, double h) {
  if (bottom_up_origin) y = img.height() - y - h;
  return QRectF(x, y, w, h);
}

void Play(const Params& p, std::uint16_t fn, DeviceContext& dc) {
  switch (fn) {
    case 0x0201:  // SETBKCOLOR
      dc.SetBkColor(p.U32(0));
      break;
    case 0x0102:
      dc.SetBkMode(p.U(0));
      break;
    case 0x0104:
      dc.SetRop2(p.U(0));
      break;
    case 0x0106:
      dc.SetPolyFillMode(p.U(0));
      break;
    case 0x012E:
      dc.SetTextAlign(p.U(0));
      break;
    case 0x0209:
      dc.SetTextColor(p.U32(0));
      break;
    case 0x020B:  // SETWINDOWORG
      dc.SetWindowOrg(p.S(1), p.S(0));
      break;
    case 0x020C:
      dc.SetWindowExt(p.S(1), p.S(0));
      break;
    case 0x020F:
      dc.OffsetWindowOrg(p.S(1), p.S(0));
      break;
    case 0x0410:  // SCALEWINDOWEXT: yDenom, yNum, xDenom, xNum
      dc.ScaleWindowExt(p.S(3), p.S(2), p.S(1), p.S(0));
      break;
    case 0x0213:
      dc.LineTo(QPointF(p.S(1), p.S(0)));
      break;
    case 0x0214:
      dc.MoveTo(QPointF(p.S(1), p.S(0)));
      break;
    case 0x0415:
      dc.ExcludeClipRect(p.Box(0));
      break;
    case 0x0416:
      dc.IntersectClipRect(p.Box(0));
      break;
    case 0x0220:
      dc.OffsetClipRegion(p.S(1), p.S(0));
      break;
    case 0x0418:
      if (p.Has(4)) dc.Ellipse(p.Box(0));
      break;
    case 0x041B:
      if (p.Has(4)) dc.Rectangle(p.Box(0));
      break;
    case 0x061C:
      if (p.Has(6)) dc.RoundRect(p.Box(2), p.S(1), p.S(0));
      break;
    case 0x0817:  // ARC: yEnd, xEnd, yStart, xStart, box
    case 0x081A:
    case 0x0830:
      if (p.Has(8)) {
        const QPointF end(p.S(1), p.S(0)), start(p.S(3), p.S(2));
        const QRectF box = p.Box(4);
        if (fn == 0x0817) dc.Arc(box, start, end);
        if (fn == 0x081A) dc.Pie(box, start, end);
        if (fn == 0x0830) dc.Chord(box, start, end);
      }
      break;
    case 0x0324:
    case 0x0325: {
      const std::vector<QPointF> pts = p.Points(1, p.U(0));
      if (fn == 0x0324)
        dc.Polygon(pts);
      else
        dc.Polyline(pts);
      break;
    }
    case 0x0538: {  // POLYPOLYGON: count, the counts, the points
      const std::size_t polys = p.U(0);
      if (!p.Has(1 + polys)) break;
      std::vector<std::uint32_t> counts(polys);
      std::size_t total = 0;
      for (std::size_t i = 0; i < polys; ++i) total += counts[i] = p.U(1 + i);
      const std::vector<QPointF> pts = p.Points(1 + polys, total);
      if (!pts.empty()) dc.PolyPolygon(pts, counts);
      break;
    }
    case 0x041F:  // SETPIXEL: colour, y, x
      if (p.Has(4)) dc.SetPixel(QPointF(p.S(3), p.S(2)), p.U32(0));
      break;
    case 0x0521: {  // TEXTOUT: length, string, y, x
      const std::size_t n = p.U(0);
      const std::size_t string_words = (n + 1) / 2;
      if (!p.Has(1 + string_words + 2)) break;
      const QString text = DecodeText(p.Bytes(1).first(n), dc.CurrentCharset(), false);
      dc.TextOut(QPointF(p.S(2 + string_words), p.S(1 + string_words)), text, {});
      break;
    }
    case 0x0A32: {  // EXTTEXTOUT: y, x, count, options, [rectangle], string, [dx]
      if (!p.Has(4)) break;
      const std::size_t n = p.U(2);
      const unsigned options = p.U(3);
      TextOptions o;
      std::size_t at = 4;
      if (options & 6) {
        if (!p.Has(8)) break;
        o.rect = QRectF(QPointF(p.S(4), p.S(5)), QPointF(p.S(6), p.S(7)));
        o.opaque = options & 2;
        o.clipped = options & 4;
        at = 8;
      }
      const std::size_t string_words = (n + 1) / 2;
      if (!p.Has(at + string_words)) break;
      const QString text = DecodeText(p.Bytes(at).first(n), dc.CurrentCharset(), false);
      if (p.Has(at + string_words + n)) {
        for (std::size_t i = 0; i < n; ++i) o.dx.push_back(p.S(at + string_words + i));
      }
      dc.TextOut(QPointF(p.S(1), p.S(0)), text, o);
      break;
    }
    case 0x012D:
      dc.SelectObject(p.U(0));
      break;
    case 0x01F0:
      dc.DeleteObject(p.U(0));
      break;
    case 0x02FA:  // CREATEPENINDIRECT: style, width (x, y), colour
      if (p.Has(5)) dc.CreateObject(-1, Pen{p.U(0), double(p.S(1)), p.U32(3), {}});
      break;
    case 0x02FC:  // CREATEBRUSHINDIRECT: style, colour, hatch
      if (p.Has(4)) dc.CreateObject(-1, Brush{p.U(0), p.U32(1), p.U(3), {}});
      break;
    case 0x02FB:
      dc.CreateObject(-1, ReadFont(p.Bytes(0)));
      break;
    case 0x0142: {  // DIBCREATEPATTERNBRUSH: style, usage, packed DIB
      Brush b{5, 0, 0, {}};
      if (p.Has(2) && p.U(1) == 0) b.pattern = ReadPackedDib(p.Bytes(2));
      if (b.pattern.isNull()) b = Brush{0, 0x808080, 0, {}};  // a grey stand-in keeps the slot
      dc.CreateObject(-1, b);
      break;
    }
    case 0x00F7:  // CREATEPALETTE, CREATEPATTERNBRUSH, CREATEREGION: slots only
    case 0x01F9:
    case 0x06FF:
      dc.CreateObject(-1, Other{});
      break;
    case 0x001E:
      dc.SaveDC();
      break;
    case 0x0127:
      dc.RestoreDC(p.S(0));
      break;
    case 0x061D:  // PATBLT: rop, height, width, y, x
      if (p.Has(6)) dc.StretchBlt(QRectF(p.S(5), p.S(4), p.S(3), p.S(2)), QImage(), {}, p.U32(0));
      break;
    case 0x0940: {  // DIBBITBLT: rop, ySrc, xSrc, [reserved,] height, width, yDest, xDest, [DIB]
      if (p.Words() == 9) {
        if (p.Has(9)) dc.StretchBlt(QRectF(p.S(8), p.S(7), p.S(6), p.S(5)), QImage(), {}, p.U32(0));
        break;
      }
      if (!p.Has(8)) break;
      const QImage img = ReadPackedDib(p.Bytes(8));
      if (img.isNull()) break;
      const QRectF dest(p.S(7), p.S(6), p.S(5), p.S(4));
      dc.StretchBlt(dest, img, QRectF(p.S(3), p.S(2), p.S(5), p.S(4)), p.U32(0));
      break;
    }
    case 0x0B41: {  // DIBSTRETCHBLT: rop, srcH, srcW, ySrc, xSrc, [reserved,] destH, destW, yDest, xDest, [DIB]
      if (p.Words() == 11) {
        dc.StretchBlt(QRectF(p.S(10), p.S(9), p.S(8), p.S(7)), QImage(), {}, p.U32(0));
        break;
      }
      if (!p.Has(10)) break;
      const QImage img = ReadPackedDib(p.Bytes(10));
      if (img.isNull()) break;
      dc.StretchBlt(QRectF(p.S(9), p.S(8), p.S(7), p.S(6)), img, QRectF(p.S(5), p.S(4), p.S(3), p.S(2)), p.U32(0));
      break;
    }
    case 0x0F43: {  // STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
      if (!p.Has(11) || p.U(2) != 0) break;
      const std::span<const std::uint8_t> dib = p.Bytes(11);
      DibHeader h;
      if (!ReadDibHeader(dib, h)) break;
      const QImage img = ReadPackedDib(dib);
      if (img.isNull()) break;
      const QRectF src = DibSource(img, !h.top_down, p.S(6), p.S(5), p.S(4), p.S(3));
      dc.StretchBlt(QRectF(p.S(10), p.S(9), p.S(8), p.S(7)), img, src, p.U32(0));
      break;
    }
    default:  // unknown records and those without drawing (escapes, palettes) are skipped
      break;
  }
}

}  // namespace

void PlayWmf(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts) {
  const LeReader r(bytes);
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;
  std::uint16_t header_words = 0, objects = 0;
  if (!r.I16(6, left) || !r.I16(8, top) || !r.I16(10, right) || !r.I16(12, bottom) ||
      !r.U16(kPlaceableSize + 2, header_words) || !r.U16(kPlaceableSize + 10, objects))
    return;
  DeviceContext dc(surface, QTransform::fromTranslate(-target.left, -target.top), QPointF(96 / 25.4, 96 / 25.4), fonts);
  // The placeable box fills the picture, whatever the file later says about viewports.
  dc.SetMapMode(kMmAnisotropic);
  dc.SetWindowOrg(left, top);
  dc.SetWindowExt(right - left == 0 ? 1 : right - left, bottom - top == 0 ? 1 : bottom - top);
  dc.SetViewportExt(target.width, target.height);
  dc.LockViewport();
  dc.ResizeObjectTable(objects);

  std::size_t at = kPlaceableSize + std::size_t(header_words) * 2;
  for (std::size_t n = 0; n < kMaxMetafileRecords && !dc.Exhausted(); ++n) {
    std::uint32_t size_words = 0;
    std::uint16_t fn = 0;
    if (!r.U32(at, size_words) || !r.U16(at + 4, fn)) return;
    if (fn == 0 || size_words < 3 || !r.Has(at, std::size_t(size_words) * 2)) return;  // the end, or cut off
    Play(Params(r, at + 6, size_words - 3), fn, dc);
    at += std::size_t(size_words) * 2;
  }
}

}  // namespace platform::metafile
