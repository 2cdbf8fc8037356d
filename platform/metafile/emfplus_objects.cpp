// EMF+ objects from their serialized bytes. Every object begins with a 4-byte version;
// offsets below are from the start of the object.
#include "platform/metafile/emfplus_objects.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/limits.h"
#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/dib_charge.h"
#include "platform/metafile/records.h"
#include "platform/png_chunks.h"

namespace platform::metafile::plus {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kPixelFormatIndexed = 0x00010000;

std::uint32_t Be32(Bytes b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

QTransform Matrix(const Data& d, std::size_t at) {
  const QTransform m(d.F(at), d.F(at + 4), d.F(at + 8), d.F(at + 12), d.F(at + 16), d.F(at + 20));
  return m.isInvertible() ? m : QTransform();
}

QGradient::Spread Spread(std::uint32_t wrap) {
  switch (wrap) {
    case 0:
      return QGradient::RepeatSpread;  // tile
    case 1:
    case 2:
    case 3:
      return QGradient::ReflectSpread;  // tiles flipped
    default:
      return QGradient::PadSpread;  // clamped
  }
}

// Stops in order; one at the place of the one before it (a sharp edge between two
// colours) moves a hair on, which QGradient would otherwise take for a replacement.
void SetStops(QGradient& grad, QGradientStops stops) {
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (qsizetype i = 1; i < stops.size(); ++i) stops[i].first = std::max(stops[i].first, stops[i - 1].first + 1e-6);
  if (!stops.isEmpty() && stops.back().first > 1) return;
  grad.setStops(stops);
}

QColor Mix(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// What a pattern of `fore` over `share` of its pixels and `back` over the rest averages
// to: each colour weighed by its alpha as well (a transparent background adds no colour).
QColor Cover(const QColor& back, const QColor& fore, double share) {
  share = std::clamp(share, 0.0, 1.0);
  const double b = back.alphaF() * (1 - share), f = fore.alphaF() * share, alpha = b + f;
  if (!(alpha > 0)) return QColor(Qt::transparent);
  return QColor::fromRgbF(float((back.redF() * b + fore.redF() * f) / alpha),
                          float((back.greenF() * b + fore.greenF() * f) / alpha),
                          float((back.blueF() * b + fore.blueF() * f) / alpha), float(alpha));
}

// The share of the foreground in each hatch style's 8 × 8 pattern, by its name: lines one
// pixel wide (an eighth), light and dark lines (a quarter, a half), grids, the percent
// styles their percentage, the patterned ones about what their figures cover.
double HatchShare(std::uint32_t style) {
  static constexpr double kShare[] = {
      0.125, 0.125, 0.125, 0.125, 0.234, 0.234,                                       // lines, crosses
      0.05,  0.10,  0.20,  0.25,  0.30,  0.40,  0.50,  0.60, 0.70, 0.75, 0.80, 0.90,  // percent
      0.25,  0.25,  0.50,  0.50,  0.375, 0.375,                                       // diagonals
      0.25,  0.25,  0.50,  0.50,  0.50,  0.50,                                        // verticals, horizontals
      0.125, 0.125, 0.125, 0.125,                                                     // dashed
      0.125, 0.25,  0.25,  0.19,  0.19,  0.25,  0.375, 0.50,  // confetti, zigzag, wave, bricks, weave, plaid
      0.125, 0.125, 0.125, 0.19,  0.50,  0.50,  0.44,  0.50, 0.50, 0.23, 0.50,  // divot … solid diamond
  };
  return style < std::size(kShare) ? kShare[style] : 0.25;
}

// The pixels of a compressed image's stream: PNG, JPEG or BMP (by its signature); 0 for
// any other.
std::int64_t CompressedPixels(Bytes s) {
  if (s.size() >= 24 && std::memcmp(s.data(), kPngSignature, 8) == 0 && std::memcmp(&s[12], "IHDR", 4) == 0)
    return std::int64_t(Be32(s, 16)) * Be32(s, 20);
  if (s.size() >= 3 && s[0] == 0xFF && s[1] == 0xD8 && s[2] == 0xFF) {
    try {
      const JpegHeader h = ReadJpegHeader(s);
      return std::int64_t(h.width) * h.height;
    } catch (const Error&) {
      return 0;
    }
  }
  if (s.size() >= 18 && s[0] == 'B' && s[1] == 'M') {
    DibHeader h;
    if (ReadDibHeader(s.subspan(14), h)) return std::int64_t(h.width) * h.height;
  }
  return 0;
}

QImage FromRaster(const Raster& r) {
  if (r.width <= 0 || r.height <= 0 || r.bgra.size() < std::size_t(r.width) * std::size_t(r.height) * 4) return {};
  return QImage(r.bgra.data(), r.width, r.height, r.width * 4, QImage::Format_ARGB32).copy();
}

QImage DecodeCompressed(Bytes s) {
  if (s.size() >= 8 && std::memcmp(s.data(), kPngSignature, 8) == 0) {
    const std::vector<std::uint8_t> chunks = PngPixelChunks(s);
    QImage img;
    if (chunks.size() > std::size_t(INT32_MAX) || !img.loadFromData(chunks.data(), int(chunks.size()), "PNG"))
      return {};
    return img;
  }
  if (s.size() >= 3 && s[0] == 0xFF && s[1] == 0xD8) {
    try {
      return FromRaster(DecodeJpeg(s).Render());
    } catch (const Error&) {
      return {};
    }
  }
  if (s.size() >= 18 && s[0] == 'B' && s[1] == 'M') {
    const std::uint32_t off_bits = GetLe32(s.data() + 10);
    if (off_bits < 14 || off_bits > s.size()) return {};
    return ReadDib(s.subspan(14, off_bits - 14), s.subspan(off_bits));
  }
  return {};
}

// Bytes each pixel of an uncompressed bitmap takes, or 0 for a format not drawn.
int PixelBits(std::uint32_t format) {
  switch (format) {
    case 0x00030101:
      return 1;
    case 0x00030402:
      return 4;
    case 0x00030803:
      return 8;
    case 0x00101004:  // 16-bit grey
    case 0x00021005:  // RGB 555
    case 0x00021006:  // RGB 565
    case 0x00061007:  // ARGB 1555
      return 16;
    case 0x00021808:
      return 24;
    case 0x00022009:  // RGB
    case 0x0026200A:  // ARGB
    case 0x000E200B:  // premultiplied ARGB
      return 32;
    default:
      return 0;
  }
}

// An uncompressed bitmap: `w` × `h` pixels of `format`, rows `stride` bytes apart from
// the top, an indexed format's palette first.
QImage DecodePixels(const Data& d, std::size_t at, int w, int h, std::int64_t stride, std::uint32_t format) {
  const int bits = PixelBits(format);
  if (bits == 0 || w <= 0 || h <= 0) return {};
  std::vector<QRgb> palette;
  if (format & kPixelFormatIndexed) {
    const std::uint32_t count = d.U(at + 4);
    if (count > 256 || !d.Has(at + 8, std::size_t(count) * 4)) return {};
    for (std::uint32_t i = 0; i < count; ++i) palette.push_back(Argb(d.U(at + 8 + 4 * i)).rgba());
    at += 8 + std::size_t(count) * 4;
  }
  const std::int64_t row = (std::int64_t(w) * bits + 7) / 8;
  if (stride < row) stride = (row + 3) / 4 * 4;
  if (!d.Has(at, std::size_t((h - 1) * stride + row))) return {};
  QImage img(w, h, format == 0x000E200B ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
  if (img.isNull()) return {};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = d.Span(at + std::size_t(y * stride), std::size_t(row)).data();
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      QRgb c = 0xFF000000;
      if (bits < 8 || (bits == 8 && (format & kPixelFormatIndexed))) {
        const int per = 8 / bits;
        const unsigned index = (p[x / per] >> (8 - bits - bits * (x % per))) & ((1u << bits) - 1);
        c = index < palette.size() ? palette[index] : 0xFF000000;
      } else if (bits == 16) {
        const unsigned v = unsigned(p[2 * x]) | (unsigned(p[2 * x + 1]) << 8);
        if (format == 0x00101004) {
          c = qRgb(int(v >> 8), int(v >> 8), int(v >> 8));
        } else if (format == 0x00021006) {
          c = qRgb(int((v >> 11) & 31) * 255 / 31, int((v >> 5) & 63) * 255 / 63, int(v & 31) * 255 / 31);
        } else {
          const int a = format == 0x00061007 && !(v & 0x8000) ? 0 : 255;
          c = qRgba(int((v >> 10) & 31) * 255 / 31, int((v >> 5) & 31) * 255 / 31, int(v & 31) * 255 / 31, a);
        }
      } else if (bits == 24) {
        c = qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
      } else {
        const int a = format == 0x00022009 ? 255 : p[4 * x + 3];
        c = qRgba(p[4 * x + 2], p[4 * x + 1], p[4 * x], a);
      }
      out[x] = c;
    }
  }
  return img;
}

// The image object at `at` of `d`, its bitmap decoded with the decoding charged.
Image ReadImage(const Data& d, std::size_t at, DeviceContext& dc) {
  Image image;
  const Data s(d.From(at));
  const std::uint32_t type = s.U(4);
  if (type == 2) {  // metafile: its type (WMF 1, placeable WMF 2, EMF 3 to 5), its size, its bytes
    const std::uint32_t kind = s.U(8), size = s.U(12);
    if (kind >= 1 && kind <= 5 && s.Has(16, size)) {
      const Bytes m = s.Span(16, size);
      image.metafile.assign(m.begin(), m.end());
      image.wmf = kind <= 2;
      // GDI+ writes its placeable header padded to 24 bytes: the WMF header (type 1 or 2,
      // 9 words) then begins two bytes after the 22 of a placeable file.
      const auto wmf_header_at = [&](std::size_t from) {
        const Data h(m);
        const std::uint32_t type_and_size = h.U(from);
        return type_and_size == 0x00090001 || type_and_size == 0x00090002;
      };
      if (kind == 2 && !wmf_header_at(22) && wmf_header_at(24))
        image.metafile.erase(image.metafile.begin() + 22, image.metafile.begin() + 24);
    }
    return image;
  }
  if (type != 1) return image;
  const std::int64_t pixels = ImagePixels(s.From(0));
  if (pixels <= 0 || pixels > kMaxMetafileBitmapPixels) return image;
  ChargedDib(
      dc, pixels,
      [&] {
        const int w = s.I(8), h = s.I(12);
        return s.U(24) == 1 ? DecodeCompressed(s.From(28)) : DecodePixels(s, 28, w, h, s.I(16), s.U(20));
      },
      [&](const QImage& img) { image.bitmap = img; });
  if (!image.bitmap.isNull()) image.bounds = QRectF(0, 0, image.bitmap.width(), image.bitmap.height());
  return image;
}

// The path object at the start of `d`; null when it does not fit.
std::optional<QPainterPath> ReadPath(const Data& d, DeviceContext& dc) {
  const std::uint32_t count = d.U(4), flags = d.U(8);
  if (count > d.Size() || !dc.Spend(std::int64_t(count) * kChargePerPoint)) return std::nullopt;
  std::size_t end = 0;
  const std::vector<QPointF> pts = ReadPoints(d, 12, count, flags & 0x4000, flags & 0x0800, &end);
  if (pts.size() != count) return std::nullopt;
  std::vector<std::uint8_t> types;
  types.reserve(count);
  if (flags & 0x1000) {  // run lengths: a count of 6 bits, then the type
    for (std::size_t at = end; types.size() < count && d.Has(at, 2); at += 2) {
      const unsigned run = d.U8(at) & 0x3F;
      for (unsigned i = 0; i < run && types.size() < count; ++i) types.push_back(d.U8(at + 1));
    }
  } else {
    const Bytes t = d.Span(end, count);
    types.assign(t.begin(), t.end());
  }
  if (types.size() != count) return std::nullopt;
  QPainterPath path;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t t = types[i];
    switch (t & 7) {
      case 0:
        path.moveTo(pts[i]);
        break;
      case 3:  // a Bézier segment: this point and the next two
        if (i + 2 < count) {
          path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
          i += 2;
        }
        break;
      default:
        path.lineTo(pts[i]);
        break;
    }
    if (types[std::min<std::size_t>(i, count - 1)] & 0x80) path.closeSubpath();
  }
  return path;
}

// The region node at `at`; its index in `r.nodes`, or -1 when it does not fit. `at`
// moves past it.
int ReadNode(const Data& d, std::size_t& at, int depth, Region& r, DeviceContext& dc) {
  if (depth > kMaxEmfPlusRegionDepth || !d.Has(at, 4) || !dc.Spend(kChargePerPoint)) return -1;
  Region::Node node;
  node.kind = d.U(at);
  at += 4;
  switch (node.kind) {
    case Region::kRect:
      if (!d.Has(at, 16)) return -1;
      node.rect = d.RectF(at);
      at += 16;
      break;
    case Region::kPath: {
      const std::uint32_t size = d.U(at);
      if (!d.Has(at + 4, size)) return -1;
      const std::optional<QPainterPath> p = ReadPath(Data(d.Span(at + 4, size)), dc);
      if (!p) return -1;
      node.path = *p;
      at += 4 + std::size_t(size);
      break;
    }
    case Region::kEmpty:
    case Region::kInfinite:
      break;
    case Region::kAnd:
    case Region::kUnion:
    case Region::kXor:
    case Region::kExclude:
    case Region::kComplement: {
      const int self = int(r.nodes.size());
      r.nodes.push_back(node);
      const int left = ReadNode(d, at, depth + 1, r, dc);
      if (left < 0) return -1;
      const int right = ReadNode(d, at, depth + 1, r, dc);
      if (right < 0) return -1;
      r.nodes[std::size_t(self)].left = left;
      r.nodes[std::size_t(self)].right = right;
      return self;
    }
    default:
      return -1;
  }
  r.nodes.push_back(node);
  return int(r.nodes.size()) - 1;
}

Object ReadBrush(const Data& d, DeviceContext& dc) {
  const std::uint32_t type = d.U(4);
  switch (type) {
    case 0:
      return Brush{QBrush(Argb(d.U(8)))};
    case 1: {
      const QColor fore = Argb(d.U(12)), back = Argb(d.U(16));
      // Drawn as the colour its pattern averages to; a background of alpha 0 is left
      // transparent, as its EmfPlusARGB says.
      return Brush{QBrush(Cover(back, fore, HatchShare(d.U(8))))};
    }
    case 2: {  // texture: flags, wrap, a transform, the image
      const std::uint32_t flags = d.U(8);
      const std::size_t at = (flags & 0x02) ? 40 : 16;
      const QTransform m = (flags & 0x02) ? Matrix(d, 16) : QTransform();
      Image image = ReadImage(d, at, dc);
      if (image.bitmap.isNull()) return Brush{QBrush(QColor(128, 128, 128))};
      QBrush b(image.bitmap);
      b.setTransform(m);
      return Brush{b};
    }
    case 3: {  // path gradient: the centre's colour and point, the surrounding colours
      const QColor centre = Argb(d.U(16));
      const QPointF c(d.F(20), d.F(24));
      const std::uint32_t n = d.U(28);
      if (n == 0 || !d.Has(32, std::size_t(n) * 4)) return Brush{QBrush(centre)};
      double r = 0, g = 0, b = 0, a = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const QColor s = Argb(d.U(32 + 4 * i));
        r += s.redF(), g += s.greenF(), b += s.blueF(), a += s.alphaF();
      }
      const QColor outer = QColor::fromRgbF(float(r / n), float(g / n), float(b / n), float(a / n));
      // The boundary: a path (flag 1) or points; the gradient reaches its farthest point.
      const std::uint32_t flags = d.U(8);
      std::size_t at = 32 + std::size_t(n) * 4;
      QRectF bounds;
      if (flags & 0x01) {
        const std::uint32_t size = d.U(at);
        if (const std::optional<QPainterPath> p = ReadPath(Data(d.Span(at + 4, size)), dc))
          bounds = p->controlPointRect();
      } else {
        const std::uint32_t count = d.U(at);
        if (count <= d.Size() && dc.Spend(std::int64_t(count) * kChargePerPoint)) {
          const std::vector<QPointF> pts = ReadPoints(d, at + 4, count, false, false);
          for (const QPointF& p : pts) bounds = bounds.united(QRectF(p, QSizeF(1e-9, 1e-9)));
        }
      }
      double radius = 0;
      for (const QPointF& p : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()})
        radius = std::max(radius, std::hypot(p.x() - c.x(), p.y() - c.y()));
      if (!(radius > 0) || !std::isfinite(radius)) return Brush{QBrush(Mix(centre, outer, 0.5))};
      QRadialGradient grad(c, radius);
      grad.setColorAt(0, centre);
      grad.setColorAt(1, outer);
      return Brush{QBrush(grad)};
    }
    case 4: {  // linear gradient across the rectangle, left to right
      const std::uint32_t flags = d.U(8);
      const QRectF rect = d.RectF(16);
      const QColor start = Argb(d.U(32)), end = Argb(d.U(36));
      std::size_t at = 48;
      QTransform m;
      if (flags & 0x02) {
        m = Matrix(d, at);
        at += 24;
      }
      if (!(rect.width() != 0) || !std::isfinite(rect.width())) return Brush{QBrush(Mix(start, end, 0.5))};
      QLinearGradient grad(rect.left(), rect.top(), rect.right(), rect.top());
      grad.setSpread(Spread(d.U(12)));
      grad.setColorAt(0, start);
      grad.setColorAt(1, end);
      const std::uint32_t count = d.U(at);
      if ((flags & 0x04) && count >= 2 && count <= 256 && d.Has(at + 4, std::size_t(count) * 8)) {
        QGradientStops stops;  // preset colours at their positions
        for (std::uint32_t i = 0; i < count; ++i)
          stops.append({std::clamp(d.F(at + 4 + 4 * i), 0.0, 1.0), Argb(d.U(at + 4 + 4 * count + 4 * i))});
        SetStops(grad, stops);
      } else if ((flags & 0x18) && count >= 1 && count <= 256 && d.Has(at + 4, std::size_t(count) * 8)) {
        QGradientStops stops;  // blend factors: the end colour's share at each position
        for (std::uint32_t i = 0; i < count; ++i)
          stops.append({std::clamp(d.F(at + 4 + 4 * i), 0.0, 1.0), Mix(start, end, d.F(at + 4 + 4 * count + 4 * i))});
        SetStops(grad, stops);
      }
      QBrush b(grad);
      b.setTransform(m);
      return Brush{b};
    }
    default:
      return {};
  }
}

Object ReadPen(const Data& d, DeviceContext& dc) {
  Pen pen;
  const std::uint32_t flags = d.U(8);
  pen.unit = int(d.U(12));
  pen.width = std::abs(d.F(16));
  std::size_t at = 20;
  auto cap = [](std::uint32_t v) {
    switch (v) {
      case 1:
        return Qt::SquareCap;
      case 2:
        return Qt::RoundCap;
      default:
        return Qt::FlatCap;
    }
  };
  if (flags & 0x0001) at += 24;  // transform
  if (flags & 0x0002) pen.cap = cap(d.U(at)), at += 4;
  if (flags & 0x0004) at += 4;  // end cap: one cap for both ends
  if (flags & 0x0008) {
    const std::uint32_t j = d.U(at);
    pen.join = j == 1 ? Qt::BevelJoin : j == 2 ? Qt::RoundJoin : Qt::MiterJoin;
    at += 4;
  }
  if (flags & 0x0010) pen.miter = std::clamp(d.F(at), 1.0, 100.0), at += 4;
  std::uint32_t line_style = 0;
  if (flags & 0x0020) line_style = d.U(at), at += 4;
  if (flags & 0x0040) at += 4;  // dash cap
  if (flags & 0x0080) at += 4;  // dash offset
  if (flags & 0x0100) {
    const std::uint32_t n = d.U(at);
    if (n > 0 && n <= 64 && d.Has(at + 4, std::size_t(n) * 4)) {
      for (std::uint32_t i = 0; i < n; ++i) pen.dashes.append(std::clamp(d.F(at + 4 + 4 * i), 0.01, 1000.0));
      if (n % 2) pen.dashes.append(pen.dashes.back());
    }
    at += 4 + std::size_t(std::min<std::uint32_t>(n, std::uint32_t(d.Size()))) * 4;
  }
  if (flags & 0x0200) at += 4;  // alignment
  if (flags & 0x0400) at += 4 + std::size_t(std::min<std::uint32_t>(d.U(at), std::uint32_t(d.Size()))) * 4;
  if (flags & 0x0800) at += 4 + std::size_t(d.U(at));  // custom start cap
  if (flags & 0x1000) at += 4 + std::size_t(d.U(at));  // custom end cap
  // Dash patterns in pen widths, as GDI+ draws them.
  switch (line_style) {
    case 1:
      pen.dashes = {3, 1};
      break;
    case 2:
      pen.dashes = {1, 1};
      break;
    case 3:
      pen.dashes = {3, 1, 1, 1};
      break;
    case 4:
      pen.dashes = {3, 1, 1, 1, 1, 1};
      break;
    case 5:
      break;
    default:
      pen.dashes.clear();
      break;
  }
  pen.style = pen.dashes.isEmpty() ? Qt::SolidLine : Qt::CustomDashLine;
  if (at > d.Size()) return {};
  const Object brush = ReadBrush(Data(d.From(at)), dc);
  if (const Brush* b = std::get_if<Brush>(&brush))
    pen.brush = b->brush;
  else
    return {};
  return pen;
}

}  // namespace

double UnitPixels(int unit, double dpi) {
  switch (unit) {
    case kUnitPoint:
      return dpi / 72;
    case kUnitInch:
      return dpi;
    case kUnitDocument:
      return dpi / 300;
    case kUnitMillimeter:
      return dpi / 25.4;
    default:
      return 1;
  }
}

QColor Argb(std::uint32_t v) {
  return QColor(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), int(v >> 24));
}

double Data::F(std::size_t at) const {
  const float f = std::bit_cast<float>(U(at));
  return std::isfinite(f) ? double(f) : 0.0;
}

std::vector<QPointF> ReadPoints(const Data& d, std::size_t at, std::size_t count, bool compressed, bool relative,
                                std::size_t* end) {
  std::vector<QPointF> pts;
  if (relative) {
    // Each coordinate one byte (7 bits, signed) or, with the top bit set, two (15 bits,
    // high byte first).
    if (at > d.Size() || count > (d.Size() - at) / 2) return {};  // two bytes a point at least
    pts.reserve(count);
    QPointF p;
    for (std::size_t i = 0; i < count; ++i) {
      double v[2];
      for (double& c : v) {
        if (!d.Has(at, 1)) return {};
        const std::uint8_t b0 = d.U8(at);
        if (b0 & 0x80) {
          if (!d.Has(at, 2)) return {};
          int x = ((b0 & 0x7F) << 8) | d.U8(at + 1);
          if (x & 0x4000) x -= 0x8000;
          c = x;
          at += 2;
        } else {
          c = (b0 & 0x40) ? int(b0) - 0x80 : int(b0);
          at += 1;
        }
      }
      p += QPointF(v[0], v[1]);
      pts.push_back(p);
    }
  } else {
    const std::size_t each = compressed ? 4 : 8;
    if (at > d.Size() || count > (d.Size() - at) / each) return {};
    pts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t p = at + i * each;
      pts.push_back(compressed ? QPointF(d.I16(p), d.I16(p + 2)) : QPointF(d.F(p), d.F(p + 4)));
    }
    at += count * each;
  }
  if (end) *end = at;
  return pts;
}

std::int64_t ImagePixels(std::span<const std::uint8_t> bytes) {
  const Data s(bytes);
  if (s.U(4) != 1) return 0;
  if (s.U(24) == 1) return CompressedPixels(s.From(28));
  const std::int64_t w = s.I(8), h = s.I(12);
  if (w <= 0 || h <= 0 || PixelBits(s.U(20)) == 0) return 0;
  return w * h;
}

std::int64_t TextureBrushPixels(std::span<const std::uint8_t> bytes) {
  const Data d(bytes);
  if (d.U(4) != 2) return 0;
  return ImagePixels(d.From((d.U(8) & 0x02) ? 40 : 16));
}

Object ReadObject(int type, std::span<const std::uint8_t> bytes, DeviceContext& dc) {
  const Data d(bytes);
  switch (EmfPlusObjectType(type)) {
    case EmfPlusObjectType::Brush:
      return ReadBrush(d, dc);
    case EmfPlusObjectType::Pen:
      return ReadPen(d, dc);
    case EmfPlusObjectType::Path:
      if (std::optional<QPainterPath> p = ReadPath(d, dc)) return Path{*p};
      return {};
    case EmfPlusObjectType::Region: {
      Region r;
      std::size_t at = 8;
      if (ReadNode(d, at, 0, r, dc) != 0) return {};
      return r;
    }
    case EmfPlusObjectType::Image:
      return ReadImage(d, 0, dc);
    case EmfPlusObjectType::Font: {
      const std::uint32_t length = d.U(20);
      if (!d.Has(24, std::size_t(length) * 2)) return {};
      const Bytes name = d.Span(24, std::size_t(length) * 2);
      QString family;
      for (std::size_t i = 0; i + 1 < name.size(); i += 2) {
        const char16_t c = char16_t(name[i] | (name[i + 1] << 8));
        if (c == 0) break;
        family.append(QChar(c));
      }
      return Font{std::abs(d.F(4)), int(d.U(8)), d.I(12), family};
    }
    case EmfPlusObjectType::StringFormat:
      return StringFormat{d.U(4), int(d.U(12)), int(d.U(16))};
    case EmfPlusObjectType::ImageAttributes:
    case EmfPlusObjectType::CustomLineCap:
      return Other{};
  }
  return {};
}

}  // namespace platform::metafile::plus
