#include "platform/metafile/dib.h"

#include <algorithm>
#include <vector>

#include "platform/bitmap.h"
#include "platform/byte_order.h"
#include "platform/dib.h"
#include "platform/errors.h"
#include "platform/limits.h"
#include "platform/parallel.h"

namespace platform::metafile {

namespace {

// A bitmap in a record is drawn as far as it can be: indexes past its table show black,
// the rows its data reaches are drawn and the others stay white.
DibOptions RecordOptions(bool alpha) {
  DibOptions o;
  o.error_prefix = "";
  o.max_pixels = kMaxMetafileBitmapPixels;
  o.any_header_size = true;
  o.strict = false;
  o.outside_table = DibOptions::OutsideTable::kBlack;
  o.short_data = DibOptions::ShortData::kRowsPresent;
  o.keep_alpha = alpha;
  return o;
}

bool ReadInfo(std::span<const std::uint8_t> info, DibInfo& d) {
  // No header is shorter than the 12 bytes of the core one. Most records carry no bitmap:
  // they are told so here, not by an exception (the cost probe asks of every record).
  if (info.size() < 12) return false;
  try {
    d = ReadDibInfo(info, info.size(), RecordOptions(false));
    return true;
  } catch (const InvalidGraphicError&) {
    return false;
  }
}

// The decoded rows as an image: opaque RGB32, or with `alpha` (32-bit DIBs) premultiplied
// ARGB32 whose colour channels are held to the alpha.
QImage Decode(const DibInfo& d, std::span<const std::uint8_t> bits, bool alpha, bool as_bits = false) {
  const bool keep_alpha = alpha && d.bits == 32;
  DibPixels px;
  try {
    px = DecodeDib(d, bits, RecordOptions(keep_alpha));
  } catch (const InvalidGraphicError&) {
    return {};
  } catch (const OutOfMemoryError&) {
    return {};  // as an image that cannot be had: not drawn
  }
  if (px.rows == 0) return {};
  if (as_bits && d.bits == 1) px.bitmap.SetPalette({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
  const int w = d.width, h = d.height;
  QImage out(w, h, keep_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (out.isNull()) return out;
  // The rows that were there; the others are filled as the image starts.
  const int first = d.top_down ? 0 : h - px.rows, last = d.top_down ? px.rows : h;
  const QRgb blank = keep_alpha ? qRgba(0, 0, 0, 0) : qRgb(255, 255, 255);
  for (int y = 0; y < first; ++y) std::fill_n(reinterpret_cast<QRgb*>(out.scanLine(y)), w, blank);
  for (int y = last; y < h; ++y) std::fill_n(reinterpret_cast<QRgb*>(out.scanLine(y)), w, blank);
  const TBitmap& bmp = px.bitmap;
  const BgraRowReader reader(bmp, 255);
  ParallelRows(last - first, std::uint64_t(bmp.RowBytes() + std::size_t(w) * 4) * std::uint64_t(last - first),
               [&](int r0, int r1) {
                 for (int y = first + r0; y < first + r1; ++y) {
                   auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
                   if (!keep_alpha) {
                     reader.Read(y, 0, w, reinterpret_cast<std::uint8_t*>(dst));  // blue, green, red, 255
                     continue;
                   }
                   const std::uint8_t* s = bmp.ScanLine(y);
                   for (int x = 0; x < w; ++x, s += 4) {
                     const int a = s[3];
                     dst[x] = qRgba(std::min<int>(s[2], a), std::min<int>(s[1], a), std::min<int>(s[0], a), a);
                   }
                 }
               });
  return out;
}

// BITMAP16's fields, and the BITMAPINFO (header and the monochrome table) of the DIB
// whose rows its bits are.
struct Bitmap16 {
  int width = 0, height = 0, row_bytes = 0, bits = 0;
  std::vector<std::uint8_t> info;
};
bool ReadBitmap16Fields(std::span<const std::uint8_t> b, Bitmap16& out) {
  if (b.size() < 10) return false;
  const int width = std::int16_t(GetLe16(b.data() + 2)), height = std::int16_t(GetLe16(b.data() + 4));
  const int row_bytes = std::int16_t(GetLe16(b.data() + 6)), planes = b[8], bits = b[9];
  if (width <= 0 || height <= 0 || planes != 1 || (bits != 1 && bits != 16 && bits != 24 && bits != 32)) return false;
  if (row_bytes < (width * bits + 15) / 16 * 2) return false;  // its rows are whole words
  out = Bitmap16{width, height, row_bytes, bits, {}};
  PutLe32(out.info, 40);
  PutLe32(out.info, std::uint32_t(width));
  PutLe32(out.info, std::uint32_t(-height));  // top down
  PutLe16(out.info, 1);
  PutLe16(out.info, unsigned(bits));
  for (int i = 0; i < 6; ++i) PutLe32(out.info, 0);
  if (bits == 1) {
    PutLe32(out.info, 0);
    PutLe32(out.info, 0xFFFFFF);
  }
  return true;
}

}  // namespace

bool IsMonochromeDib(std::span<const std::uint8_t> info) {
  DibInfo d;
  return ReadInfo(info, d) && d.bits == 1 && d.palette.size() == 2 && d.palette[0] == TRGBQuad{0, 0, 0, 0} &&
         d.palette[1] == TRGBQuad{255, 255, 255, 0};
}

bool ReadBitmap16Header(std::span<const std::uint8_t> bitmap, DibHeader& header) {
  Bitmap16 b;
  return ReadBitmap16Fields(bitmap, b) && ReadDibHeader(b.info, header);
}

QImage ReadBitmap16(std::span<const std::uint8_t> bitmap) {
  if (bitmap.size() < 10) return {};
  return ReadBitmap16(bitmap, bitmap.subspan(10));
}

QImage ReadBitmap16(std::span<const std::uint8_t> fields, std::span<const std::uint8_t> rows) {
  Bitmap16 b;
  DibInfo d;
  if (!ReadBitmap16Fields(fields, b) || !ReadInfo(b.info, d)) return {};
  const std::size_t padded = std::size_t(d.RowBytes());
  if (std::size_t(b.row_bytes) == padded) return Decode(d, rows, false);
  // Rows of whole words, as the DIB's rows of whole double words: the rows there are.
  const std::size_t count = std::min<std::size_t>(std::size_t(b.height), rows.size() / std::size_t(b.row_bytes));
  std::vector<std::uint8_t> dib(count * padded, 0);
  const std::size_t used = std::min(padded, std::size_t(b.row_bytes));
  for (std::size_t y = 0; y < count; ++y)
    std::copy_n(rows.data() + y * std::size_t(b.row_bytes), used, dib.data() + y * padded);
  return Decode(d, dib, false);
}

bool ReadDibHeader(std::span<const std::uint8_t> info, DibHeader& header) {
  DibInfo d;
  if (!ReadInfo(info, d)) return false;
  header = {d.width, d.height, d.top_down};
  return true;
}

QImage ReadDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, bool alpha, bool as_bits,
               int rows) {
  DibInfo d;
  if (!ReadInfo(info, d)) return {};
  if (rows > 0) d.height = std::min(d.height, rows);
  return Decode(d, bits, alpha, as_bits);
}

QImage ReadPackedDib(std::span<const std::uint8_t> packed, int rows) {
  DibInfo d;
  if (!ReadInfo(packed, d)) return {};
  if (d.table_end > packed.size()) return {};
  if (rows > 0) d.height = std::min(d.height, rows);
  return Decode(d, packed.subspan(std::size_t(d.table_end)), false);
}

std::optional<DibBand> BandOf(bool top_down, double start, int lines, const QRectF& source, QPointF dest) {
  // Rows as the DIB stores them: the source covers [y, y + h) of them, the band
  // [start, start + lines).
  const double y = source.y(), h = source.height();
  const double lo = std::max(y, start), hi = std::min(y + h, start + lines);
  if (!(hi > lo) || source.width() <= 0) return std::nullopt;
  DibBand band;
  if (top_down) {
    band.src = QRectF(source.x(), lo - start, source.width(), hi - lo);
    band.dest = QRectF(dest.x(), dest.y() + (lo - y), source.width(), hi - lo);
  } else {
    // The band's image has its row `lines - 1` at the bottom, stored row `start`; the
    // source's top is its stored row y + h.
    band.src = QRectF(source.x(), lines - (hi - start), source.width(), hi - lo);
    band.dest = QRectF(dest.x(), dest.y() + (y + h - hi), source.width(), hi - lo);
  }
  return band;
}

}  // namespace platform::metafile
