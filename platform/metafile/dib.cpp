#include "platform/metafile/dib.h"

#include <algorithm>

#include "platform/bitmap.h"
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
  try {
    d = ReadDibInfo(info, info.size(), RecordOptions(false));
    return true;
  } catch (const InvalidGraphicError&) {
    return false;
  }
}

// The decoded rows as an image: opaque RGB32, or with `alpha` (32-bit DIBs) premultiplied
// ARGB32 whose colour channels are held to the alpha.
QImage Decode(const DibInfo& d, std::span<const std::uint8_t> bits, bool alpha) {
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

}  // namespace

bool ReadDibHeader(std::span<const std::uint8_t> info, DibHeader& header) {
  DibInfo d;
  if (!ReadInfo(info, d)) return false;
  header = {d.width, d.height, d.top_down};
  return true;
}

QImage ReadDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, bool alpha) {
  DibInfo d;
  if (!ReadInfo(info, d)) return {};
  return Decode(d, bits, alpha);
}

QImage ReadPackedDib(std::span<const std::uint8_t> packed) {
  DibInfo d;
  if (!ReadInfo(packed, d)) return {};
  if (d.table_end > packed.size()) return {};
  return Decode(d, packed.subspan(std::size_t(d.table_end)), false);
}

}  // namespace platform::metafile
