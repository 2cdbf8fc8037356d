#include "platform/dib.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/icon.h"
#include "platform/metafile/dib.h"
#include "platform/parallel.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------
// Bitmaps built in code: an info header, its table and rows, and a BMP file around them.

struct Dib {
  std::uint32_t header_size = 40;      // 40, or 64 (OS/2 2.x: the fields of 40, then zeros)
  std::int32_t width = 1, height = 1;  // a negative height: top-down
  int bits = 8;
  std::uint32_t compression = kDibRgb;
  std::uint32_t image_size = 0;
  std::vector<std::uint32_t> masks;  // after the header (BI_BITFIELDS)
  std::vector<TRGBQuad> palette;
  Bytes rows;

  // The BITMAPINFO: the header, the masks, the colour table.
  Bytes Info() const {
    Bytes b;
    PutLe32(b, header_size);
    PutLe32(b, std::uint32_t(width));
    PutLe32(b, std::uint32_t(height));
    PutLe16(b, 1);
    PutLe16(b, unsigned(bits));
    PutLe32(b, compression);
    PutLe32(b, image_size);
    PutLe32(b, 2835);
    PutLe32(b, 2835);
    PutLe32(b, std::uint32_t(palette.size()));
    PutLe32(b, 0);
    b.resize(header_size);
    for (std::uint32_t m : masks) PutLe32(b, m);
    for (const TRGBQuad& q : palette) b.insert(b.end(), {q.blue, q.green, q.red, 0});
    return b;
  }
  Bytes Packed() const {
    Bytes b = Info();
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
  }
  Bytes File() const {
    const Bytes info = Info();
    Bytes b = {'B', 'M'};
    PutLe32(b, std::uint32_t(14 + info.size() + rows.size()));
    PutLe32(b, 0);
    PutLe32(b, std::uint32_t(14 + info.size()));
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
  }
};

std::vector<TRGBQuad> Palette(std::size_t n) {
  std::vector<TRGBQuad> p;
  for (std::size_t i = 0; i < n; ++i)
    p.push_back(TRGBQuad{std::uint8_t(i * 37), std::uint8_t(255 - i * 11), std::uint8_t(i * 5 + 3), 0});
  return p;
}

// A bitmap of the given shape with a full colour table (paletted) and no rows; RLE24 under
// an OS/2 2.x header.
Dib Shaped(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression) {
  Dib d;
  if (compression == kDibOs2Rle24 && bits == 24) d.header_size = 64;
  d.width = width;
  d.height = height;
  d.bits = bits;
  d.compression = compression;
  if (bits <= 8) d.palette = Palette(std::size_t(1) << bits);
  return d;
}

std::size_t Stride(int width, int bits) { return std::size_t((width * bits + 31) / 32 * 4); }

// Rows of pseudo-random bytes, every byte of the padding and spare bits included.
Bytes RandomRows(int width, int height, int bits, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes rows(Stride(width, bits) * std::size_t(height));
  for (std::uint8_t& b : rows) b = std::uint8_t(rng());
  return rows;
}

// The bytes of every row of a bitmap that hold pixels (the padding left out).
Bytes PixelBytes(const TBitmap& b) {
  Bytes out;
  const std::size_t used = (std::size_t(b.Width()) * std::size_t(BitsPerPixel(b.PixelFormat())) + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + used);
  return out;
}

// ---------------------------------------------------------------------------------------
// RLE: a stream of random codes that stays valid, and a plain decoder to check the
// banded one against.

// `bits` 4, 8 or 24 (RLE4, RLE8, RLE24). With `dense`, mostly absolute runs: a stream of
// about a byte a pixel (RLE24: three).
Bytes RandomRle(int w, int h, int bits, unsigned seed, bool dense = false) {
  std::mt19937 rng(seed);
  Bytes out;
  int x = 0, y = 0;
  const bool rle4 = bits == 4;
  const unsigned colours = rle4 ? 16 : 256;
  while (y < h) {
    unsigned pick = rng() % 16;
    if (dense && pick < 12) pick = x + 3 <= w ? 6 : 15;
    if (pick < 6 && x < w + 200) {  // a run, now and then past the row's end (cut off)
      const int n = 1 + int(rng() % unsigned(std::min(255, w + 255 - x)));
      out.insert(out.end(), {std::uint8_t(n), std::uint8_t(rng() % (rle4 ? 256 : colours))});
      if (bits == 24) out.insert(out.end(), {std::uint8_t(rng()), std::uint8_t(rng())});
      x += n;
    } else if (pick < 10 && x + 3 <= w) {  // an absolute run
      const int n = 3 + int(rng() % unsigned(std::min(253, w - x - 2)));
      out.insert(out.end(), {0, std::uint8_t(n)});
      const int bytes = bits == 24 ? 3 * n : rle4 ? (n + 1) / 2 : n;
      for (int k = 0; k < bytes; ++k) out.push_back(std::uint8_t(rng()));
      if (bytes & 1) out.push_back(0);
      x += n;
    } else if (pick < 12 && x <= w) {  // a delta, across rows and chunks of rows
      const int dx = int(rng() % unsigned(w - x + 1));
      const int dy = int(rng() % 4);
      if (y + dy >= h) continue;
      out.insert(out.end(), {0, 2, std::uint8_t(dx), std::uint8_t(dy)});
      x += dx;
      y += dy;
    } else {  // end of line
      out.insert(out.end(), {0, 0});
      x = 0;
      ++y;
    }
  }
  out.insert(out.end(), {0, 1});
  return out;
}

// The pixels of an RLE stream, one code and one pixel at a time, top row first: a byte a
// pixel, its index (RLE4, RLE8) or its blue, green and red (RLE24).
std::vector<Bytes> PlainRle(const Bytes& d, int w, int h, int bits) {
  const bool rle4 = bits == 4;
  const std::size_t size = bits == 24 ? 3 : 1;
  std::vector<Bytes> px(std::size_t(h), Bytes(std::size_t(w) * size, 0));
  int x = 0, y = 0;
  auto put = [&](const std::uint8_t* v) {
    if (x < w && y < h)
      std::copy(v, v + size, px[std::size_t(h - 1 - y)].begin() + std::ptrdiff_t(size * std::size_t(x)));
    ++x;
  };
  auto put_index = [&](unsigned v) {
    const std::uint8_t index = std::uint8_t(v);
    put(&index);
  };
  for (std::size_t i = 0; i + 1 < d.size();) {
    const unsigned a = d[i], b = d[i + 1];
    i += 2;
    if (a > 0 && bits == 24) {
      for (unsigned k = 0; k < a; ++k) put(&d[i - 1]);
      i += 2;
    } else if (a > 0) {
      for (unsigned k = 0; k < a; ++k) put_index(rle4 ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
    } else if (b == 0) {
      x = 0;
      ++y;
    } else if (b == 1) {
      break;
    } else if (b == 2) {
      x += d[i];
      y += d[i + 1];
      i += 2;
    } else {
      for (unsigned k = 0; k < b; ++k) {
        if (bits == 24) {
          put(&d[i + 3 * k]);
          continue;
        }
        const std::uint8_t v = d[i + (rle4 ? k / 2 : k)];
        put_index(rle4 ? ((k & 1) ? (v & 15u) : unsigned(v >> 4)) : v);
      }
      const std::size_t bytes = bits == 24 ? 3 * std::size_t(b) : rle4 ? (b + 1) / 2 : b;
      i += (bytes + 1) & ~std::size_t(1);
    }
  }
  return px;
}

// Row y of a decoded RLE bitmap as PlainRle gives it.
Bytes RlePixels(const TBitmap& b, int y) {
  const std::uint8_t* row = b.ScanLine(y);
  if (b.PixelFormat() == TPixelFormat::pf24bit) return Bytes(row, row + 3 * std::size_t(b.Width()));
  Bytes out;
  for (int x = 0; x < b.Width(); ++x)
    out.push_back(b.PixelFormat() == TPixelFormat::pf4bit
                      ? std::uint8_t((x & 1) ? (row[x >> 1] & 15u) : unsigned(row[x >> 1] >> 4))
                      : row[x]);
  return out;
}

// An RLE bitmap of `bits` 4, 8 or 24, its codes to come.
Dib RleDib(int width, int height, int bits) {
  return Shaped(width, height, bits, bits == 4 ? kDibRle4 : bits == 8 ? kDibRle8 : kDibOs2Rle24);
}

const char* RleName(int bits) { return bits == 4 ? "RLE4" : bits == 8 ? "RLE8" : "RLE24"; }

// The banded decode gives the same bitmap at every thread count: the rows, the RLE
// expansion (whose chunks each start from where the first pass found them) and the
// spare bits.
TEST(DibDecode, SameAtEveryThreadCount) {
  // RLE8, RLE4 and RLE24 over more rows than one chunk each, checked against the plain
  // decoder.
  for (const int bits : {8, 4, 24}) {
    SCOPED_TRACE(RleName(bits));
    const bool rle4 = bits == 4;
    Dib d = RleDib(37, 9000, bits);  // chunks of 3 rows
    d.rows = RandomRle(d.width, d.height, bits, bits == 4 ? 11 : bits == 8 ? 12 : 13);
    const std::vector<Bytes> expect = PlainRle(d.rows, d.width, d.height, bits);
    for (const int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(threads);
      const WorkerThreadsScope scope(threads, SmallWork::kShared);
      const TBitmap b = ReadBmp(d.File());
      ASSERT_EQ(b.Height(), d.height);
      int wrong = 0;
      for (int y = 0; y < d.height; ++y) wrong += RlePixels(b, y) != expect[std::size_t(y)];
      EXPECT_EQ(wrong, 0);
      if (rle4) {
        EXPECT_EQ(b.ScanLine(0)[d.width / 2] & 15, 0);  // the spare nibble of the odd width
      }
    }
  }
  // Uncompressed rows of every layout, bottom-up and top-down.
  const struct {
    int bits;
    std::vector<std::uint32_t> masks;
  } layouts[] = {{1, {}},  {2, {}},  {4, {}},
                 {8, {}},  {16, {}}, {16, {0x7C00, 0x03F0, 0x000F}},
                 {24, {}}, {32, {}}, {32, {0xFFC00000, 0x003FF000, 0x00000FFC}}};
  for (const auto& l : layouts) {
    for (const std::int32_t height : {301, -301}) {
      SCOPED_TRACE(std::to_string(l.bits) + " bits, masks " + std::to_string(l.masks.size()) + ", height " +
                   std::to_string(height));
      Dib d;
      d.width = 13;
      d.height = height;
      d.bits = l.bits;
      d.masks = l.masks;
      d.compression = l.masks.empty() ? kDibRgb : kDibBitfields;
      if (l.bits <= 8) d.palette = Palette(std::size_t(1) << l.bits);
      d.rows = RandomRows(d.width, 301, l.bits, unsigned(l.bits));
      Bytes one;
      for (const int threads : {1, 2, 3, 8}) {
        const WorkerThreadsScope scope(threads, SmallWork::kShared);
        const Bytes got = PixelBytes(ReadBmp(d.File()));
        if (threads == 1) {
          one = got;
        } else {
          EXPECT_EQ(got, one) << threads << " threads";
        }
      }
    }
  }
}

// A file's rows and RLE codes are read a piece at a time, by the threads that decode them:
// the same bitmap as the whole file decoded in memory, at every thread count.
TEST(DibDecode, FileRowsReadInPiecesGiveTheSameBitmap) {
  test_support::TempDir dir("dib_test");
  const auto same_from_file = [&](const Dib& d) {
    const Bytes file = d.File();
    const std::filesystem::path path = dir.path() / "pieces.bmp";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const Bytes whole = PixelBytes(ReadBmp(file));
    for (const int threads : {1, 2, 3, 8}) {
      const WorkerThreadsScope scope(threads, SmallWork::kShared);
      EXPECT_EQ(PixelBytes(LoadBmpFile(path)), whole) << threads << " threads";
    }
  };
  for (const std::int32_t height : {700, -700}) {
    SCOPED_TRACE(height);
    Dib d;
    d.width = 699;  // rows of 2100 bytes: a piece holds 499 of them, not a whole number of bands
    d.height = height;
    d.bits = 24;
    d.rows = RandomRows(d.width, 700, 24, 5);
    same_from_file(d);
  }
  // RLE codes of more than a piece, read by the first pass and then by each band.
  for (const int bits : {8, 4, 24}) {
    SCOPED_TRACE(RleName(bits));
    Dib d = RleDib(301, bits == 4 ? 30000 : bits == 8 ? 15000 : 5000, bits);
    d.rows = RandomRle(d.width, d.height, bits, 21, true);
    ASSERT_GT(d.rows.size(), 2 * kDibReadPieceBytes);
    same_from_file(d);
  }
}

// ---------------------------------------------------------------------------------------
// The size limits.

// What a caller of ProbeBmp reads of a file of `size` bytes that begins with `file`: its
// first kProbeHeadBytes (here the rest are zeros).
Bytes ProbeHead(const Bytes& file, std::uint64_t size) {
  Bytes head = file;
  head.resize(std::size_t(std::min<std::uint64_t>(size, kProbeHeadBytes)), 0);
  return head;
}

// A BMP file of 16384 × 16384 pixels is read (at 1 bit, 32 MiB of rows); one row or one
// column more is refused from the header, before its memory is taken.
TEST(DibLimits, PixelCapHoldsAtItsValueAndRefusesOnePixelMore) {
  const struct {
    int w, h;
    bool reads;
  } cases[] = {{16384, 16384, true}, {16385, 16384, false}, {16384, 16385, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Dib d;
    d.width = c.w;
    d.height = c.h;
    d.bits = 1;
    d.palette = Palette(2);
    const Bytes head = d.File();
    const std::uint64_t size = head.size() + Stride(c.w, 1) * std::uint64_t(c.h);
    const DecodeProbe p = ProbeBmp(ProbeHead(head, size), size);
    EXPECT_EQ(p.verdict, c.reads ? DecodeProbe::Verdict::Decodes : DecodeProbe::Verdict::Refused);
    if (!c.reads) {
      EXPECT_THROW(ReadBmp(head), InvalidGraphicError);
    }
  }
  Dib d;
  d.width = d.height = 16384;
  d.bits = 1;
  d.palette = Palette(2);
  d.rows.assign(Stride(16384, 1) * 16384, 0x5A);
  const TBitmap b = ReadBmp(d.File());
  EXPECT_EQ(b.Width(), 16384);
  EXPECT_EQ(b.Height(), 16384);
  EXPECT_EQ(b.ScanLine(16383)[2047], 0x5A);
}

// A picture may take no more memory, its rows padded to 4 bytes as a bitmap holds them,
// than the pixel cap's pixels of its format: one pixel wide at 8 bits, 2^26 rows (1 GiB
// as 2^28 pixels of 8 bits would be) are read and one more row is refused, whatever the
// compression, from the header alone.
TEST(DibLimits, PaddedRowsCountTowardsTheCap) {
  const struct {
    const char* what;
    int bits;
    std::uint32_t compression;
    std::int32_t height;
    bool reads;
  } cases[] = {
      {"8 bits, 2^26 rows", 8, kDibRgb, 1 << 26, true},
      {"8 bits, 2^26 + 1 rows", 8, kDibRgb, (1 << 26) + 1, false},
      {"8 bits, 2^28 rows", 8, kDibRgb, 1 << 28, false},
      {"RLE8 without an image size, 2^28 rows", 8, kDibRle8, 1 << 28, false},
      {"RLE4, 2^25 rows", 4, kDibRle4, 1 << 25, true},
      {"RLE4, 2^25 + 1 rows", 4, kDibRle4, (1 << 25) + 1, false},
      {"RLE24, 2^26 + 1 rows", 24, kDibOs2Rle24, (1 << 26) + 1, true},
      {"RLE24 without an image size, 2^28 rows", 24, kDibOs2Rle24, 1 << 28, false},
      {"24 bits, 2^26 + 1 rows", 24, kDibRgb, (1 << 26) + 1, true},  // 4 bytes a row: under 2^28 × 3
      {"32 bits, 2^28 rows", 32, kDibRgb, 1 << 28, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes head = Shaped(1, c.height, c.bits, c.compression).File();
    const DecodeProbe p = ProbeBmp(ProbeHead(head, std::uint64_t(1) << 32), std::uint64_t(1) << 32);
    EXPECT_EQ(p.verdict, c.reads ? DecodeProbe::Verdict::Decodes : DecodeProbe::Verdict::Refused);
    if (!c.reads) {
      try {
        ReadBmp(head);
        ADD_FAILURE() << "read";
      } catch (const InvalidGraphicError& e) {
        EXPECT_NE(std::string(e.what()).find("rows padded"), std::string::npos) << e.what();
      }
    }
  }
}

// RLE rows of one pixel, each a run of 255 and an end of line: every run is cut at the
// row's end, and each row gets its run's colour.
TEST(DibDecode, RunsPastANarrowRowAreCutOff) {
  for (const int bits : {8, 24}) {
    SCOPED_TRACE(RleName(bits));
    Dib d = RleDib(1, 1 << 16, bits);
    for (int y = 0; y < d.height; ++y) {
      d.rows.insert(d.rows.end(), {255, std::uint8_t(y % 251)});
      if (bits == 24) d.rows.insert(d.rows.end(), {std::uint8_t(y % 7), std::uint8_t(y % 13)});
      d.rows.insert(d.rows.end(), {0, 0});
    }
    const TBitmap b = ReadBmp(d.File());
    int wrong = 0;
    for (int y = 0; y < d.height; ++y) {
      const Bytes expect = bits == 24 ? Bytes{std::uint8_t(y % 251), std::uint8_t(y % 7), std::uint8_t(y % 13)}
                                      : Bytes{std::uint8_t(y % 251)};
      wrong += RlePixels(b, d.height - 1 - y) != expect;
    }
    EXPECT_EQ(wrong, 0);
    const DecodeProbe p = ProbeBmp(d.File(), d.File().size());
    EXPECT_EQ(p.memory_bytes, d.rows.size() + 4 * std::uint64_t(d.height));  // the codes there, and the bitmap
  }
}

// Hostile files, made sparse: each is decoded holding its bitmap and a piece of its data
// per thread, as ProbeBmp tells, or refused from its header; the peak is read in a child.
TEST(DibHostile, BmpFilesTakeNoMoreThanTheirProbeSays) {
  test_support::TempDir dir("dib_hostile");
  const struct {
    const char* what;
    std::int32_t width, height;
    int bits;
    std::uint32_t compression;
    Bytes codes;              // the start of the pixel data
    std::uint64_t data_size;  // the pixel data's size, zeros past the codes
    bool decodes;
  } cases[] = {
      {"RLE8 4096 x 4096 whose codes are 64 MiB of ends of line", 4096, 4096, 8, kDibRle8, {}, 64 << 20, true},
      {"24-bit 4096 x 4096", 4096, 4096, 24, kDibRgb, {}, 48 << 20, true},
      {"RLE8 1 x 2^28 without an image size", 1, 1 << 28, 8, kDibRle8, {}, 64 << 20, false},
      {"8-bit 1 x 2^28", 1, 1 << 28, 8, kDibRgb, {}, std::uint64_t(1) << 30, false},
      {"RLE8 1 x 2^22, each row a run of 255 and an end of line", 1, 1 << 22, 8, kDibRle8,
       [] {
         Bytes b;
         for (int y = 0; y < (1 << 22); ++y) b.insert(b.end(), {255, 7, 0, 0});
         return b;
       }(),
       std::uint64_t(16) << 20, true},
      {"RLE24 1 x 2^22, each row a run of 255 and an end of line", 1, 1 << 22, 24, kDibOs2Rle24,
       [] {
         Bytes b;
         for (int y = 0; y < (1 << 22); ++y) b.insert(b.end(), {255, 7, 8, 9, 0, 0});
         return b;
       }(),
       std::uint64_t(24) << 20, true},
      {"RLE24 4096 x 4096 whose codes are 64 MiB of ends of line", 4096, 4096, 24, kDibOs2Rle24, {}, 64 << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dib d = Shaped(c.width, c.height, c.bits, c.compression);
    d.rows = c.codes;
    Bytes file = d.File();
    const std::uint64_t size = file.size() - c.codes.size() + c.data_size;
    StoreLe32(&file[2], std::uint32_t(std::min<std::uint64_t>(size, 0xFFFFFFFF)));
    const std::filesystem::path path = dir.path() / "hostile.bmp";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::filesystem::resize_file(path, size);
    Bytes head = file;
    head.resize(std::size_t(std::min<std::uint64_t>(size, kProbeHeadBytes)), 0);
    const WorkerThreadsScope one(1);  // the child has none of the pool's threads
    const DecodeProbe probe = ProbeBmp(head, size);
    EXPECT_EQ(probe.verdict, c.decodes ? DecodeProbe::Verdict::Decodes : DecodeProbe::Verdict::Refused);
    if (!test_support::kMemoryIsMeasurable) continue;
    const test_support::ChildRun run = test_support::RunInChild([&]() -> std::string {
      try {
        const TBitmap b = LoadBmpFile(path);
        return c.decodes && b.Width() == c.width ? "" : "decoded";
      } catch (const InvalidGraphicError& e) {
        return c.decodes ? e.what() : "";
      }
    });
    EXPECT_EQ(run.failure, "");
    EXPECT_LT(run.peak_growth_bytes, std::int64_t(probe.memory_bytes) + (std::int64_t(4) << 20));
  }
}

// ---------------------------------------------------------------------------------------
// What a loaded bitmap holds.

// The bits past the width of odd-width 1- and 4-bit rows are 0 once loaded, whatever the
// file had there, and 0 in a file saved from a bitmap whose spare bits are set.
TEST(DibDecode, SpareBitsOfOddWidthRowsAreZero) {
  for (const int bits : {1, 4}) {
    for (int w = 1; w <= 9; ++w) {
      if (w * bits % 8 == 0) continue;
      SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(w));
      Dib d;
      d.width = w;
      d.height = 3;
      d.bits = bits;
      d.palette = Palette(std::size_t(1) << bits);
      d.rows.assign(Stride(w, bits) * 3, 0xFF);  // every spare bit set
      TBitmap b = ReadBmp(d.File());
      const std::size_t last = std::size_t(w * bits - 1) / 8;
      const std::uint8_t spare = std::uint8_t(0xFF >> (w * bits % 8));
      for (int y = 0; y < 3; ++y) EXPECT_EQ(b.ScanLine(y)[last] & spare, 0) << "row " << y;
      for (int y = 0; y < 3; ++y) b.ScanLine(y)[last] |= spare;
      const Bytes saved = WriteBmp(b);
      const std::size_t at = GetLe32(&saved[10]);
      for (int y = 0; y < 3; ++y) EXPECT_EQ(saved[at + std::size_t(y) * Stride(w, bits) + last] & spare, 0);
    }
  }
}

// A loaded 32-bit pixel's fourth byte is 0 whatever the file held there, for plain rows,
// standard bit masks and other masks; an icon keeps it as its alpha.
TEST(DibDecode, FourthByteOfA32BitPixelIsZero) {
  const std::vector<std::uint32_t> mask_sets[] = {
      {}, {0x00FF0000, 0x0000FF00, 0x000000FF}, {0x0000FF00, 0x00FF0000, 0xFF}};
  for (const auto& masks : mask_sets) {
    SCOPED_TRACE(masks.size() == 0 ? "plain" : masks[0] == 0x00FF0000 ? "standard masks" : "other masks");
    Dib d;
    d.width = 3;
    d.height = 2;
    d.bits = 32;
    d.masks = masks;
    d.compression = masks.empty() ? kDibRgb : kDibBitfields;
    d.rows.assign(24, 0xC7);
    const TBitmap b = ReadBmp(d.File());
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf32bit);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(b.ScanLine(y)[4 * x + 3], 0);
        EXPECT_EQ(b.ScanLine(y)[4 * x], 0xC7);
      }
    DibOptions alpha;
    alpha.keep_alpha = true;
    const Bytes file = d.File();
    const DibInfo info = ReadDibInfo(std::span(file).subspan(14), file.size() - 14 - d.rows.size(), alpha);
    EXPECT_EQ(DecodeDib(info, d.rows, alpha).bitmap.ScanLine(0)[3], 0xC7);
  }
}

// ---------------------------------------------------------------------------------------
// One reader, three callers: what each makes of the same bitmap.

TEST(DibCallers, EachCallerKeepsItsPolicy) {
  // An 8-bit picture whose table has two entries, and an index past it.
  Dib d;
  d.width = 2;
  d.height = 2;
  d.palette = Palette(2);
  d.rows = {1, 5, 0, 0, 0, 1, 0, 0};  // bottom row: 1, 5; top row: 0, 1
  EXPECT_THROW(ReadBmp(d.File()), InvalidGraphicError);
  const QImage drawn = metafile::ReadPackedDib(d.Packed());
  ASSERT_FALSE(drawn.isNull());
  EXPECT_EQ(drawn.pixel(1, 1), qRgb(0, 0, 0));  // past the table: black
  const TRGBQuad q = d.palette[1];
  EXPECT_EQ(drawn.pixel(0, 1), qRgb(q.red, q.green, q.blue));

  // Rows that are not there: refused in a file, white in a metafile.
  Dib short_rows = d;
  short_rows.rows = {1, 1, 0, 0};  // the bottom row only
  short_rows.palette = Palette(256);
  EXPECT_THROW(ReadBmp(short_rows.File()), InvalidGraphicError);
  const QImage half = metafile::ReadPackedDib(short_rows.Packed());
  ASSERT_FALSE(half.isNull());
  EXPECT_EQ(half.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(half.pixel(0, 1), qRgb(short_rows.palette[1].red, short_rows.palette[1].green, short_rows.palette[1].blue));

  // A last row without its padding: read from a file and drawn whole in a metafile; a byte
  // less, refused and (that row) white.
  Dib unpadded = short_rows;
  unpadded.rows = {1, 1, 0, 0, 0, 1};
  const TRGBQuad q0 = unpadded.palette[0];
  EXPECT_EQ(ReadBmp(unpadded.File()).GetPixel(0, 0), RGB(q0.red, q0.green, q0.blue));
  EXPECT_EQ(metafile::ReadPackedDib(unpadded.Packed()).pixel(0, 0), qRgb(q0.red, q0.green, q0.blue));
  unpadded.rows.pop_back();
  EXPECT_THROW(ReadBmp(unpadded.File()), InvalidGraphicError);
  EXPECT_EQ(metafile::ReadPackedDib(unpadded.Packed()).pixel(0, 0), qRgb(255, 255, 255));
  // Data that ends in the padding of a middle row: a metafile draws the rows up to that one.
  Dib middle = unpadded;
  middle.height = 3;
  middle.rows = {1, 1, 0, 0, 0, 1};
  EXPECT_THROW(ReadBmp(middle.File()), InvalidGraphicError);
  const QImage upto = metafile::ReadPackedDib(middle.Packed());
  EXPECT_EQ(upto.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(upto.pixel(0, 1), qRgb(q0.red, q0.green, q0.blue));

  // RLE in a metafile is drawn as a file reads it, RLE24 under an OS/2 2.x header too.
  Dib rle8 = RleDib(4, 2, 8);
  rle8.palette = Palette(4);
  rle8.rows = {4, 2, 0, 0, 0, 4, 1, 3, 0, 1, 0, 1};
  Dib rle24 = RleDib(4, 2, 24);
  rle24.rows = {3, 10, 20, 30, 0, 0, 0, 2, 1, 0, 2, 40, 50, 60, 0, 1};
  for (const Dib& rle : {rle8, rle24}) {
    SCOPED_TRACE(rle.bits);
    const TBitmap file = ReadBmp(rle.File());
    const QImage img = metafile::ReadPackedDib(rle.Packed());
    ASSERT_FALSE(img.isNull());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const TColor c = file.GetPixel(x, y);
        EXPECT_EQ(img.pixel(x, y), qRgb(GetRValue(c), GetGValue(c), GetBValue(c))) << x << ", " << y;
      }
  }
  EXPECT_EQ(ReadBmp(rle24.File()).GetPixel(1, 0), RGB(60, 50, 40));
  // RLE24 data that ends inside a run: refused in a file; a metafile draws the codes before it.
  Dib cut24 = rle24;
  cut24.rows = {3, 10, 20, 30, 0, 0, 2, 40, 50};
  EXPECT_THROW(ReadBmp(cut24.File()), InvalidGraphicError);
  const QImage cut_img = metafile::ReadPackedDib(cut24.Packed());
  EXPECT_EQ(cut_img.pixel(0, 1), qRgb(30, 20, 10));
  EXPECT_EQ(cut_img.pixel(0, 0), qRgb(0, 0, 0));
  metafile::DibHeader rle24_header;  // and the bitmap cost counts it
  EXPECT_TRUE(metafile::ReadDibHeader(rle24.Info(), rle24_header));

  // The metafile's own pixel cap.
  Dib big;
  big.width = 4096;
  big.height = 4097;
  big.bits = 24;
  metafile::DibHeader h;
  EXPECT_FALSE(metafile::ReadDibHeader(big.Info(), h));
  big.height = 4096;
  EXPECT_TRUE(metafile::ReadDibHeader(big.Info(), h));
}

}  // namespace
}  // namespace platform
