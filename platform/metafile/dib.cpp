#include "platform/metafile/dib.h"

#include <algorithm>
#include <bit>

#include "platform/byte_order.h"
#include "platform/metafile/player.h"

namespace platform::metafile {

namespace {

struct Layout {
  DibHeader header;
  unsigned bpp = 0;
  std::uint32_t compression = 0;
  std::size_t header_size = 0;
  std::size_t table_at = 0;  // colour table
  std::size_t entry_size = 4;
  std::size_t entries = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

bool ReadLayout(const LeReader& r, Layout& l) {
  std::uint32_t size = 0;
  if (!r.U32(0, size)) return false;
  std::uint16_t bpp = 0;
  if (size == 12) {
    std::uint16_t w = 0, h = 0;
    if (!r.U16(4, w) || !r.U16(6, h) || !r.U16(10, bpp)) return false;
    l.header = {w, h, false};
    l.entry_size = 3;
  } else if (size >= 40 && size <= 1024) {
    std::int32_t w = 0, h = 0;
    std::uint32_t used = 0;
    if (!r.I32(4, w) || !r.I32(8, h) || !r.U16(14, bpp) || !r.U32(16, l.compression) || !r.U32(32, used)) return false;
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    l.header = {w, h < 0 ? -h : h, h < 0};
    l.entries = used;
  } else {
    return false;
  }
  l.bpp = bpp;
  l.header_size = size;
  if (l.header.width <= 0 || l.header.height <= 0) return false;
  if (std::int64_t(l.header.width) * l.header.height > kMaxMetafileBitmapPixels) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  const bool bitfields = l.compression == 3 || l.compression == 6;
  if (l.compression != 0 && !(bitfields && (bpp == 16 || bpp == 32))) return false;
  l.table_at = size;
  if (bpp <= 8) {
    const std::size_t full = std::size_t(1) << bpp;
    l.entries = l.entries == 0 ? full : std::min<std::size_t>(l.entries, full);
  } else {
    l.entries = 0;
  }
  if (bpp == 16) {
    l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
  } else if (bpp == 32) {
    l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF, l.masks[3] = 0xFF000000;
  }
  if (bitfields) {
    // After a 40-byte header the masks follow it; later headers hold them.
    const std::size_t at = 40;
    if (!r.U32(at, l.masks[0]) || !r.U32(at + 4, l.masks[1]) || !r.U32(at + 8, l.masks[2])) return false;
    if (size == 40) l.table_at = 40 + (l.compression == 6 ? 16 : 12);
  }
  return true;
}

std::size_t RowBytes(const Layout& l) { return (std::size_t(l.header.width) * l.bpp + 31) / 32 * 4; }

// A channel under `mask` scaled to 0..255.
unsigned Channel(std::uint32_t px, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  return unsigned((std::uint64_t((px & mask) >> shift) * 255 + max / 2) / max);
}

QImage Decode(const LeReader& info, const Layout& l, std::span<const std::uint8_t> bits, bool alpha) {
  const int w = l.header.width, h = l.header.height;
  const std::size_t row_bytes = RowBytes(l);
  const std::size_t rows = std::min<std::size_t>(std::size_t(h), bits.size() / row_bytes);
  if (rows == 0) return {};
  std::vector<QRgb> table(l.entries, qRgb(0, 0, 0));
  for (std::size_t i = 0; i < l.entries; ++i) {
    const std::size_t at = l.table_at + i * l.entry_size;
    if (!info.Has(at, 3)) break;
    const std::uint8_t* p = info.Data() + at;
    table[i] = qRgb(p[2], p[1], p[0]);
  }
  const bool keep_alpha = alpha && l.bpp == 32;
  QImage out(w, h, keep_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (out.isNull()) return out;
  out.fill(keep_alpha ? qRgba(0, 0, 0, 0) : qRgb(255, 255, 255));
  for (std::size_t i = 0; i < rows; ++i) {
    const int y = l.header.top_down ? int(i) : h - 1 - int(i);
    const std::uint8_t* s = bits.data() + i * row_bytes;
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    switch (l.bpp) {
      case 1:
      case 4:
      case 8: {
        const unsigned per_byte = 8 / l.bpp, mask = (1u << l.bpp) - 1;
        for (int x = 0; x < w; ++x) {
          const unsigned shift = 8 - l.bpp * (unsigned(x) % per_byte + 1);
          const unsigned index = (s[unsigned(x) / per_byte] >> shift) & mask;
          d[x] = index < table.size() ? table[index] : qRgb(0, 0, 0);
        }
        break;
      }
      case 16:
        for (int x = 0; x < w; ++x) {
          const std::uint32_t px = GetLe16(s + 2 * x);
          d[x] = qRgb(int(Channel(px, l.masks[0])), int(Channel(px, l.masks[1])), int(Channel(px, l.masks[2])));
        }
        break;
      case 24:
        for (int x = 0; x < w; ++x) d[x] = qRgb(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
        break;
      default:
        for (int x = 0; x < w; ++x) {
          const std::uint32_t px = GetLe32(s + 4 * x);
          const int r = int(Channel(px, l.masks[0])), g = int(Channel(px, l.masks[1])),
                    b = int(Channel(px, l.masks[2]));
          if (keep_alpha) {
            const int a = int(Channel(px, l.masks[3]));
            d[x] = qRgba(std::min(r, a), std::min(g, a), std::min(b, a), a);
          } else {
            d[x] = qRgb(r, g, b);
          }
        }
    }
  }
  return out;
}

}  // namespace

bool ReadDibHeader(std::span<const std::uint8_t> info, DibHeader& header) {
  Layout l;
  if (!ReadLayout(LeReader(info), l)) return false;
  header = l.header;
  return true;
}

QImage ReadDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, bool alpha) {
  const LeReader r(info);
  Layout l;
  if (!ReadLayout(r, l)) return {};
  return Decode(r, l, bits, alpha);
}

QImage ReadPackedDib(std::span<const std::uint8_t> packed) {
  const LeReader r(packed);
  Layout l;
  if (!ReadLayout(r, l)) return {};
  const std::size_t bits_at = l.table_at + l.entries * l.entry_size;
  if (bits_at > packed.size()) return {};
  return Decode(r, l, packed.subspan(bits_at), false);
}

}  // namespace platform::metafile
