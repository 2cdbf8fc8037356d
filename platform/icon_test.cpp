#include "platform/icon.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/parallel.h"
#include "platform/testing/child_process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kIcoDir = fs::path(PICTURESUITE_TESTDATA) / "ico";

void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
void PutBe32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

/// The colour of pixel (x, y) in the fixtures, as B G R A; every pixel different so a
/// flipped or shifted row shows.
std::array<std::uint8_t, 4> FixtureColour(int x, int y) {
  return {std::uint8_t(10 + 40 * x), std::uint8_t(20 + 50 * y), std::uint8_t(200 - 30 * x - 7 * y), 255};
}
bool FixtureMask(int x, int y) { return (x + 2 * y) % 3 == 0; }  // true: transparent

/// A BMP-in-ICO entry: BITMAPINFOHEADER with the height doubled, colour table, XOR rows
/// bottom-up, then the AND mask bottom-up. Paletted entries use palette index = pixel
/// number (x + y·w) modulo the table size, with table colours from FixtureColour.
Bytes BmpEntry(int w, int h, int bits, bool with_mask = true,
               const std::function<std::uint8_t(int, int)>& alpha = nullptr) {
  Bytes b;
  PutLe32(b, 40);
  PutLe32(b, std::uint32_t(w));
  PutLe32(b, std::uint32_t(2 * h));
  PutLe16(b, 1);
  PutLe16(b, unsigned(bits));
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 0);
  const int colours = bits <= 8 ? 1 << bits : 0;
  for (int i = 0; i < colours; ++i) {
    const auto c = FixtureColour(i % 7, i / 7);
    b.insert(b.end(), {c[0], c[1], c[2], 0});
  }
  const std::size_t stride = std::size_t((w * bits + 31) / 32 * 4);
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < w; ++x) {
      if (bits >= 24) {
        const auto c = FixtureColour(x, y);
        std::copy(c.begin(), c.begin() + bits / 8, row.begin() + std::ptrdiff_t(x * bits / 8));
        if (bits == 32) row[std::size_t(x) * 4 + 3] = alpha ? alpha(x, y) : 0;
      } else {
        const unsigned index = unsigned(x + y * w) % unsigned(colours);
        const int bit = x * bits;
        row[std::size_t(bit / 8)] |= std::uint8_t(index << (8 - bits - bit % 8));
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  if (with_mask) {
    const std::size_t mstride = std::size_t((w + 31) / 32 * 4);
    for (int y = h - 1; y >= 0; --y) {
      Bytes row(mstride, 0);
      for (int x = 0; x < w; ++x)
        if (FixtureMask(x, y)) row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
      b.insert(b.end(), row.begin(), row.end());
    }
  }
  return b;
}

/// The colour a paletted fixture shows at (x, y).
std::array<std::uint8_t, 4> PalettedColour(int x, int y, int w, int bits) {
  const int i = (x + y * w) % (1 << bits);
  return FixtureColour(i % 7, i / 7);
}

/// An ICO file around the entries. The directory's size bytes are all 1 × 1: the loader
/// must trust the entries' own headers.
Bytes Ico(const std::vector<Bytes>& entries) {
  Bytes b;
  PutLe16(b, 0);
  PutLe16(b, 1);
  PutLe16(b, unsigned(entries.size()));
  std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
  for (const Bytes& e : entries) {
    b.insert(b.end(), {1, 1, 0, 0});
    PutLe16(b, 1);
    PutLe16(b, 32);
    PutLe32(b, std::uint32_t(e.size()));
    PutLe32(b, offset);
    offset += std::uint32_t(e.size());
  }
  for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}

const std::uint8_t* PixelAt(const Raster& r, int x, int y) {
  return &r.bgra[(std::size_t(y) * std::size_t(r.width) + std::size_t(x)) * 4];
}

// ---- a PNG built by hand: stored (uncompressed) deflate blocks, CRC and Adler sums -----

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void PngChunk(Bytes& png, const char* type, const Bytes& body) {
  PutBe32(png, std::uint32_t(body.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  png.insert(png.end(), typed.begin(), typed.end());
  PutBe32(png, Crc32(typed.data(), typed.size()));
}

/// An RGBA PNG of w × h with pixels from `rgba(x, y)`.
Bytes Png(int w, int h, const std::function<std::array<std::uint8_t, 4>(int, int)>& rgba) {
  Bytes raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < w; ++x) {
      const auto c = rgba(x, y);
      raw.insert(raw.end(), c.begin(), c.end());
    }
  }
  Bytes z = {0x78, 0x01, 0x01};  // zlib header, one final stored block
  PutLe16(z, unsigned(raw.size()));
  PutLe16(z, unsigned(~raw.size() & 0xFFFF));
  z.insert(z.end(), raw.begin(), raw.end());
  std::uint32_t a = 1, s = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    s = (s + a) % 65521;
  }
  PutBe32(z, (s << 16) | a);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBe32(ihdr, std::uint32_t(w));
  PutBe32(ihdr, std::uint32_t(h));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", {});
  return png;
}

// ---- fixtures built here ---------------------------------------------------------------

TEST(Icon, BmpEntriesAtEveryDepthWithTheirMask) {
  for (int bits : {1, 4, 8, 24, 32}) {
    for (int w : {1, 3, 5, 33}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(w));
      const int h = 4;
      TIcon icon;
      icon.LoadFromBytes(Ico({BmpEntry(w, h, bits)}));
      EXPECT_EQ(icon.Kind(), GraphicKind::Icon);
      ASSERT_EQ(icon.Width(), w);
      ASSERT_EQ(icon.Height(), h);
      const Raster r = icon.Render();
      ASSERT_EQ(r.bgra.size(), std::size_t(w * h * 4));
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const auto want = bits >= 24 ? FixtureColour(x, y) : PalettedColour(x, y, w, bits);
          const std::uint8_t* p = PixelAt(r, x, y);
          EXPECT_EQ(p[0], want[0]) << x << "," << y;
          EXPECT_EQ(p[1], want[1]) << x << "," << y;
          EXPECT_EQ(p[2], want[2]) << x << "," << y;
          // 32-bit entries with all-zero alpha bytes go by the mask, like the others.
          EXPECT_EQ(p[3], FixtureMask(x, y) ? 0 : 255) << x << "," << y;
        }
      }
    }
  }
}

TEST(Icon, ThirtyTwoBitAlphaIsKeptStraight) {
  auto alpha = [](int x, int y) { return std::uint8_t(1 + 60 * x + y); };
  for (bool with_mask : {true, false}) {
    SCOPED_TRACE(with_mask ? "with mask" : "without mask");
    TIcon icon;
    icon.LoadFromBytes(Ico({BmpEntry(4, 3, 32, with_mask, alpha)}));
    const Raster r = icon.Render();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const std::uint8_t* p = PixelAt(r, x, y);
        EXPECT_EQ(p[3], alpha(x, y));
        EXPECT_EQ(p[0], FixtureColour(x, y)[0]);  // not premultiplied
      }
    }
  }
  // Without alpha and without a mask, everything is opaque.
  TIcon icon;
  icon.LoadFromBytes(Ico({BmpEntry(2, 2, 32, false)}));
  for (std::size_t i = 3; i < icon.Render().bgra.size(); i += 4) EXPECT_EQ(icon.Render().bgra[i], 255);
}

TEST(Icon, ChoosesTheLargestThenDeepestEntry) {
  TIcon icon;
  icon.LoadFromBytes(
      Ico({BmpEntry(16, 16, 8), BmpEntry(32, 32, 4), BmpEntry(32, 32, 24), BmpEntry(32, 32, 8), BmpEntry(24, 24, 32)}));
  EXPECT_EQ(icon.Width(), 32);
  EXPECT_EQ(icon.Height(), 32);
  const Raster r = icon.Render();
  const std::uint8_t* p = PixelAt(r, 3, 1);
  EXPECT_EQ(p[0], FixtureColour(3, 1)[0]);  // the 24-bit entry, not a paletted one
  EXPECT_EQ(p[2], FixtureColour(3, 1)[2]);
}

TEST(Icon, PngEntryIsDecodedWithStraightAlpha) {
  auto rgba = [](int x, int y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(200 + x), std::uint8_t(y * 9), 77, std::uint8_t(x * 60 + y * 5)};
  };
  TIcon icon;
  icon.LoadFromBytes(Ico({BmpEntry(3, 3, 8), Png(5, 4, rgba)}));
  ASSERT_EQ(icon.Width(), 5);
  ASSERT_EQ(icon.Height(), 4);
  const Raster r = icon.Render();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const auto c = rgba(x, y);
      const std::uint8_t* p = PixelAt(r, x, y);
      EXPECT_EQ(p[3], c[3]);
      if (c[3] == 0) continue;  // colour of a fully transparent pixel is not kept
      EXPECT_NEAR(p[2], c[0], c[3] < 64 ? 4 : 0) << x << "," << y;
      EXPECT_NEAR(p[1], c[1], c[3] < 64 ? 4 : 0);
      EXPECT_NEAR(p[0], c[2], c[3] < 64 ? 4 : 0);
    }
  }
}

TEST(Icon, MalformedIconsAreRefusedAndTheOldOneKept) {
  const Bytes good = Ico({BmpEntry(4, 4, 8)});
  auto with = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    Set32(b, at, v);
    return b;
  };
  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)); };
  const std::size_t e = 22;  // the entry's bitmap header
  Bytes cursor = good;
  cursor[2] = 2;
  Bytes no_images = good;
  no_images[4] = 0;
  Bytes many_images = good;
  many_images[4] = 200;
  Bytes bomb = Ico({BmpEntry(4, 4, 1)});
  Set32(bomb, e + 4, 65535);
  Set32(bomb, e + 8, 65535);
  Bytes big_png = Ico({Png(2, 2, [](int, int) { return std::array<std::uint8_t, 4>{1, 2, 3, 4}; })});
  big_png[e + 16] = 0x10;  // width 2^28 + 2 in the PNG header
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"short directory", cut(5)},
      {"cursor, not icon", cursor},
      {"no images", no_images},
      {"directory past the end", many_images},
      {"entry past the end", with(6 + 8, 100000)},
      {"entry offset inside the directory", with(6 + 12, 2)},
      {"entry cut short", cut(good.size() - 1)},
      {"header size too small", with(e, 12)},
      {"header size past the entry", with(e, 5000)},
      {"zero width", with(e + 4, 0)},
      {"negative height", with(e + 8, std::uint32_t(-8))},
      {"height 1 (no rows once halved)", with(e + 8, 1)},
      {"bit count 16", with(e + 12, 1 | (16u << 16))},
      {"bit count 0", with(e + 12, 1)},
      {"two planes", with(e + 12, 2 | (8u << 16))},
      {"compressed", with(e + 16, 1)},
      {"colour table larger than 256", with(e + 32, 257)},
      {"decompression bomb: 65535 x 32767 in a few bytes", bomb},
      {"wider than the cap", with(e + 4, kMaxIconSide + 1)},
      {"huge PNG entry", big_png},
      {"PNG entry that is not a PNG",
       [] {
         Bytes b = Ico({Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}});
         return b;
       }()},
  };
  TIcon icon;
  icon.LoadFromBytes(Ico({BmpEntry(3, 2, 24)}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      icon.LoadFromBytes(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const InvalidGraphicError& err) {
      EXPECT_EQ(std::string(err.what()).rfind("Icon image is not valid", 0), 0u) << err.what();
    }
    EXPECT_EQ(icon.Width(), 3);
    EXPECT_EQ(icon.Height(), 2);
  }
  // A corrupt PNG body behind a sound header.
  Bytes png = Png(3, 3, [](int, int) { return std::array<std::uint8_t, 4>{1, 2, 3, 4}; });
  png[png.size() - 20] ^= 0xFF;
  EXPECT_THROW(icon.LoadFromBytes(Ico({png})), InvalidGraphicError);
}

// The side cap holds at its value and refuses one past it, for both kinds of entry and
// both sides.
TEST(Icon, SidesUpToTheCapLoadAndOnePastIsRefused) {
  const auto grey = [](int, int) { return std::array<std::uint8_t, 4>{7, 8, 9, 255}; };
  const struct {
    const char* what;
    Bytes entry;
    bool loads;
  } cases[] = {
      {"BMP entry as wide as the cap", BmpEntry(kMaxIconSide, 1, 1), true},
      {"BMP entry one wider", BmpEntry(kMaxIconSide + 1, 1, 1), false},
      {"BMP entry as high as the cap", BmpEntry(1, kMaxIconSide, 1), true},
      {"BMP entry one higher", BmpEntry(1, kMaxIconSide + 1, 1), false},
      {"PNG entry as wide as the cap", Png(kMaxIconSide, 1, grey), true},
      {"PNG entry one wider", Png(kMaxIconSide + 1, 1, grey), false},
      {"PNG entry as high as the cap", Png(1, kMaxIconSide, grey), true},
      {"PNG entry one higher", Png(1, kMaxIconSide + 1, grey), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes ico = Ico({c.entry});
    TIcon icon;
    const DecodeProbe probe = ProbeIcon(ico, ico.size());
    if (c.loads) {
      ASSERT_NO_THROW(icon.LoadFromBytes(ico));
      EXPECT_EQ(std::max(icon.Width(), icon.Height()), kMaxIconSide);
      EXPECT_EQ(probe.verdict, DecodeProbe::Verdict::Decodes);
    } else {
      EXPECT_THROW(icon.LoadFromBytes(ico), InvalidGraphicError);
      EXPECT_EQ(probe.verdict, DecodeProbe::Verdict::Refused);
    }
  }
}

/// `png` with `chunk` (a whole chunk: length, type, body, CRC) put in after its IHDR.
Bytes WithChunksAfterHeader(const Bytes& png, const Bytes& chunk, int times) {
  Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
  for (int i = 0; i < times; ++i) out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// The transparency chunk decides pixels and reaches the PNG reader; text chunks do not
// change what is shown.
TEST(Icon, PngEntryKeepsItsTransparencyChunkAndIgnoresTexts) {
  // A 2 x 1 paletted PNG: index 0 half transparent, index 1 opaque.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBe32(ihdr, 2);
  PutBe32(ihdr, 1);
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "PLTE", {10, 20, 30, 40, 50, 60});
  PngChunk(png, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
  PngChunk(png, "tRNS", {128});
  const Bytes raw = {0, 0, 1};  // filter none, indexes 0 and 1
  Bytes z = {0x78, 0x01, 0x01, 3, 0, 0xFC, 0xFF, 0, 0, 1};
  PutBe32(z, (std::uint32_t(4) << 16) | 2);  // Adler sum of 0, 0, 1
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", {});
  TIcon icon;
  icon.LoadFromBytes(Ico({png}));
  const Raster r = icon.Render();
  ASSERT_EQ(r.width, 2);
  EXPECT_EQ((std::vector<int>(PixelAt(r, 0, 0), PixelAt(r, 0, 0) + 4)), (std::vector<int>{30, 20, 10, 128}));
  EXPECT_EQ((std::vector<int>(PixelAt(r, 1, 0), PixelAt(r, 1, 0) + 4)), (std::vector<int>{60, 50, 40, 255}));
}

// A 1 x 1 PNG entry that carries 100 compressed text chunks, each 7 MiB once inflated (a
// file of well under a megabyte): the texts are not inflated, the entry loads within a
// few megabytes, and the probe's cost covers it.
TEST(Icon, CompressedTextsOfAPngEntryAreNotInflated) {
  const QByteArray packed = qCompress(QByteArray(7 << 20, 'x'), 9);  // a length, then a zlib stream
  Bytes body = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};            // keyword, compression method 0
  body.insert(body.end(), packed.begin() + 4, packed.end());
  Bytes chunk;
  PngChunk(chunk, "zTXt", body);
  const Bytes png = WithChunksAfterHeader(Png(1, 1,
                                              [](int, int) {
                                                return std::array<std::uint8_t, 4>{1, 2, 3, 4};
                                              }),
                                          chunk, 100);
  const Bytes ico = Ico({png});
  ASSERT_LT(ico.size(), std::size_t(2) << 20);

  const DecodeProbe probe = ProbeIcon(ico, ico.size());
  EXPECT_EQ(probe.verdict, DecodeProbe::Verdict::Decodes);
  EXPECT_EQ(probe.width, 1);
  EXPECT_GE(probe.memory_bytes, ico.size());
  EXPECT_LT(probe.memory_bytes, std::uint64_t(8) << 20);

  TIcon icon;
  icon.LoadFromBytes(ico);
  const Raster r = icon.Render();
  ASSERT_EQ(r.width, 1);
  EXPECT_EQ((std::vector<int>(PixelAt(r, 0, 0), PixelAt(r, 0, 0) + 4)), (std::vector<int>{3, 2, 1, 4}));

  if (!test_support::kMemoryIsMeasurable) GTEST_SKIP() << "peak memory is not measured under AddressSanitizer";
  const test_support::ChildRun run = test_support::RunInChild([&] {
    SetWorkerThreads(1);  // the parent's pool threads are not in the child
    TIcon child_icon;
    child_icon.LoadFromBytes(ico);
    return child_icon.Width() == 1 ? "" : "not loaded";
  });
  EXPECT_EQ(run.failure, "");
  EXPECT_LT(run.peak_growth_bytes, std::int64_t(probe.memory_bytes) + (std::int64_t(16) << 20));
}

// The probe reads the directory and the entries' headers from the head it is given: an
// entry header past the head leaves the cost unknown, a directory that lies is refused,
// and a BMP entry costs the file, its decode and the raster.
TEST(Icon, ProbeReadsTheHeadersOfTheLoader) {
  const Bytes ico = Ico({BmpEntry(4, 4, 8), BmpEntry(16, 8, 24)});
  const DecodeProbe whole = ProbeIcon(ico, ico.size());
  ASSERT_EQ(whole.verdict, DecodeProbe::Verdict::Decodes);
  EXPECT_EQ(whole.width, 16);
  EXPECT_EQ(whole.height, 8);
  EXPECT_EQ(whole.format, TPixelFormat::pf32bit);
  EXPECT_EQ(whole.memory_bytes, ico.size() + 16 * 3 * 8 + 16 * 8 * 4);
  // The second entry's header lies past a head that ends inside it.
  const std::size_t second = 6 + 2 * 16 + BmpEntry(4, 4, 8).size();
  EXPECT_EQ(ProbeIcon(std::span(ico).first(second + 20), ico.size()).verdict, DecodeProbe::Verdict::Unknown);
  EXPECT_EQ(ProbeIcon(std::span(ico).first(20), ico.size()).verdict, DecodeProbe::Verdict::Unknown);
  EXPECT_EQ(ProbeIcon(std::span(ico).first(second + 2), ico.size()).verdict, DecodeProbe::Verdict::Unknown);
  const Bytes png = Ico({Png(3, 3, [](int, int) { return std::array<std::uint8_t, 4>{1, 2, 3, 4}; })});
  EXPECT_EQ(ProbeIcon(std::span(png).first(6 + 16 + 20), png.size()).verdict, DecodeProbe::Verdict::Unknown);
  EXPECT_EQ(ProbeIcon(std::span(png).first(6 + 16 + 33), png.size()).verdict, DecodeProbe::Verdict::Decodes);
  // With its header in the head, the rest of the entry need not be.
  EXPECT_EQ(ProbeIcon(std::span(ico).first(second + 40), ico.size()).memory_bytes, whole.memory_bytes);
  Bytes lying = ico;
  Set32(lying, 6 + 12, 2);  // the first entry inside the directory
  EXPECT_EQ(ProbeIcon(lying, lying.size()).verdict, DecodeProbe::Verdict::Refused);
  EXPECT_EQ(ProbeIcon(ico, ico.size() - 1).verdict, DecodeProbe::Verdict::Refused);  // an entry past the end
}

TEST(Icon, CopyIsIndependentAndMissingFileIsNamed) {
  TIcon icon;
  icon.LoadFromBytes(Ico({BmpEntry(2, 2, 24)}));
  const auto copy = icon.Clone();
  icon.LoadFromBytes(Ico({BmpEntry(5, 5, 24)}));
  EXPECT_EQ(copy->Width(), 2);
  EXPECT_EQ(icon.Width(), 5);
  EXPECT_THROW(icon.LoadFromFile("/nonexistent/x.ico"), FileOpenError);
}

// ---- icons from elsewhere --------------------------------------------------------------

bool HaveImageMagick() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

/// ImageMagick's decoding of one entry as R G B A bytes.
std::optional<Bytes> MagickRgba(const fs::path& file, int entry) {
  const std::string cmd = "convert '" + file.string() + "[" + std::to_string(entry) + "]' -depth 8 rgba:- 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  Bytes out;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.insert(out.end(), buf, buf + n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

class IcoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kIcoDir)) GTEST_SKIP() << "no test icons at " << kIcoDir;
  }
};

TEST_F(IcoFiles, EachIconLoadsItsBestEntryAsImageMagickShowsIt) {
  const struct {
    const char* file;
    int size;
    int entry;  // the entry we pick, for ImageMagick
  } files[] = {{"black_and_white.ico", 16, 0}, {"hopper.ico", 16, 0},      {"hopper_256x256.ico", 256, 0},
               {"hopper_draw.ico", 16, 0},     {"hopper_mask.ico", 16, 0}, {"pillow.ico", 256, 0},
               {"python.ico", 48, 2}};
  const bool magick = HaveImageMagick();
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    TIcon icon;
    icon.LoadFromFile(kIcoDir / f.file);
    ASSERT_EQ(icon.Width(), f.size);
    ASSERT_EQ(icon.Height(), f.size);
    const Raster r = icon.Render();
    if (!magick) continue;
    const auto ref = MagickRgba(kIcoDir / f.file, f.entry);
    ASSERT_TRUE(ref.has_value());
    ASSERT_EQ(ref->size(), r.bgra.size());
    int diff = 0;
    for (std::size_t i = 0; i < r.bgra.size(); i += 4) {
      const std::uint8_t* p = &r.bgra[i];
      const std::uint8_t* q = &(*ref)[i];
      if (p[3] != q[3])
        ++diff;
      else if (p[3] != 0 && (p[0] != q[2] || p[1] != q[1] || p[2] != q[0]))
        ++diff;
    }
    EXPECT_EQ(diff, 0);
  }
}

TEST_F(IcoFiles, DecompressionBombIsRefused) {
  TIcon icon;
  EXPECT_THROW(icon.LoadFromFile(kIcoDir / "decompression_bomb.ico"), InvalidGraphicError);
  EXPECT_TRUE(icon.Empty());
}

}  // namespace
}  // namespace platform
