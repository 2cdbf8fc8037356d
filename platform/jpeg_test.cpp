#include "platform/jpeg.h"

#include <gtest/gtest.h>
#include <jerror.h>
#include <jpeglib.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/testing/jpeg_writer.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const fs::path kJpegDir = fs::path(PICTURESUITE_TESTDATA) / "jpeg";

struct EncodeSettings {
  int quality = 95;
  bool progressive = false;
  bool arithmetic = false;
  int restart_rows = 0;
  bool full_chroma = true;  // 4:4:4 instead of libjpeg's default 4:2:0
};

/// Encodes rows of `components` bytes per pixel (RGB, grey or CMYK) with libjpeg's
/// compressor. Test fixtures only: valid input, so libjpeg's default error handler is fine.
std::vector<std::uint8_t> Encode(int w, int h, int components, const std::vector<std::uint8_t>& pixels,
                                 const EncodeSettings& s = {}) {
  const std::size_t stride = std::size_t(w) * std::size_t(components);
  return test_support::EncodeJpeg(
      w, h, components,
      [&](int y, std::uint8_t* row) { std::memcpy(row, pixels.data() + std::size_t(y) * stride, stride); },
      {.quality = s.quality,
       .full_chroma = s.full_chroma,
       .progressive = s.progressive,
       .arithmetic = s.arithmetic,
       .restart_rows = s.restart_rows});
}

/// A picture of flat 8×8 blocks: red, green, blue, white, black, grey, …, so that a
/// high-quality 4:4:4 JPEG keeps every block's colour nearly exactly.
constexpr std::uint8_t kBlockColours[6][3] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                              {255, 255, 255}, {0, 0, 0},   {128, 64, 200}};

std::vector<std::uint8_t> BlockPicture(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto& col = kBlockColours[(x / 8 + y / 8) % 6];
      std::memcpy(&px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3], col, 3);
    }
  }
  return px;
}

std::vector<std::uint8_t> GreyRamp(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t((x * 255) / (w - 1));
  return px;
}

/// A smooth picture of `components` bytes a pixel, cheap to make and to encode.
std::vector<std::uint8_t> SmoothJpeg(int w, int h, int components, test_support::JpegOptions o) {
  return test_support::EncodeJpeg(
      w, h, components,
      [&](int y, std::uint8_t* row) {
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < components; ++k) row[std::size_t(x * components + k)] = std::uint8_t(x + y * (k + 1));
      },
      o);
}

int ChannelDistance(TColor a, TColor b) {
  return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                   std::abs(GetBValue(a) - GetBValue(b))});
}

// ---- djpeg, libjpeg-turbo's own decoder, as the reference -----------------------------

bool HaveDjpeg() { return std::system("command -v djpeg >/dev/null 2>&1") == 0; }

struct Pnm {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> data;
  TColor At(int x, int y) const {
    const std::uint8_t* p = &data[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels)];
    return channels == 1 ? RGB(p[0], p[0], p[0]) : RGB(p[0], p[1], p[2]);
  }
};

/// Runs djpeg with `args` on `file` and parses its PNM output.
std::optional<Pnm> Djpeg(const std::string& args, const fs::path& file) {
  const std::string cmd = "djpeg " + args + " -pnm '" + file.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.insert(out.end(), buf, buf + n);
  ::pclose(pipe);
  Pnm pnm;
  char magic[3] = {};
  int maxval = 0, consumed = 0;
  const std::string head(out.begin(), out.begin() + std::min<std::size_t>(out.size(), 64));
  if (std::sscanf(head.c_str(), "%2s %d %d %d%n", magic, &pnm.width, &pnm.height, &maxval, &consumed) != 4) {
    return std::nullopt;
  }
  pnm.channels = std::string(magic) == "P5" ? 1 : 3;
  const std::size_t offset = std::size_t(consumed) + 1;  // one whitespace after maxval
  const std::size_t size = std::size_t(pnm.width) * std::size_t(pnm.height) * std::size_t(pnm.channels);
  if (out.size() < offset + size) return std::nullopt;
  pnm.data.assign(out.begin() + std::ptrdiff_t(offset), out.begin() + std::ptrdiff_t(offset + size));
  return pnm;
}

/// The number of pixels whose colours differ.
int CountDifferences(const TBitmap& bmp, const Pnm& ref) {
  int diff = 0;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) diff += bmp.GetPixel(x, y) != ref.At(x, y);
  return diff;
}

// ---- fixtures built here ---------------------------------------------------------------

TEST(JpegDecode, ColourGivesBgrRowsOfTrueColours) {
  // Odd widths exercise the 4-byte row padding of the 24-bit bitmap.
  for (int w : {1, 3, 5, 37}) {
    SCOPED_TRACE("width " + std::to_string(w));
    const int h = 19;
    const auto px = BlockPicture(w, h);
    const auto jpg = Encode(w, h, 3, px, {.quality = 100});
    int warnings = -1;
    const TBitmap bmp = DecodeJpeg(jpg, {}, &warnings);
    EXPECT_EQ(warnings, 0);
    ASSERT_EQ(bmp.Width(), w);
    ASSERT_EQ(bmp.Height(), h);
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf24bit);
    int worst = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
        worst = std::max(worst, ChannelDistance(bmp.GetPixel(x, y), RGB(p[0], p[1], p[2])));
      }
    }
    EXPECT_LE(worst, 8);
    // Byte order in the row: blue, green, red. The top-left block is red.
    const std::uint8_t* row = bmp.ScanLine(0);
    EXPECT_LT(row[0], 20);
    EXPECT_GT(row[2], 235);
  }
}

TEST(JpegDecode, GreyscaleGives8BitWith236DitheredGreys) {
  const int w = 300, h = 16;
  const auto px = GreyRamp(w, h);
  const auto jpg = Encode(w, h, 1, px, {.quality = 100});
  const TBitmap bmp = DecodeJpeg(jpg);
  ASSERT_EQ(bmp.PixelFormat(), TPixelFormat::pf8bit);
  ASSERT_EQ(bmp.Palette().size(), 236u);
  // The palette: 236 evenly spaced greys from black to white.
  EXPECT_EQ(bmp.Palette().front(), (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(bmp.Palette().back(), (TRGBQuad{255, 255, 255, 0}));
  for (const TRGBQuad& q : bmp.Palette()) {
    EXPECT_EQ(q.red, q.green);
    EXPECT_EQ(q.red, q.blue);
  }
  // Each pixel is one grey step (255/235) from the original at most; the row means keep
  // the ramp (dithering spreads the error instead of banding).
  long sum_ours = 0, sum_orig = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = GetRValue(bmp.GetPixel(x, y));
      const int o = px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
      EXPECT_LE(std::abs(v - o), 3) << x << "," << y;
      sum_ours += v;
      sum_orig += o;
    }
  }
  EXPECT_NEAR(double(sum_ours) / (w * h), double(sum_orig) / (w * h), 0.5);
}

TEST(JpegDecode, CmykIsConvertedAsAdobeInvertedInk) {
  // Inverted CMYK (255 = no ink): C=255 M=0 Y=255 K=255 is pure magenta ink, i.e. RGB
  // (255, 0, 255); K = 128 halves every channel.
  const int w = 16, h = 8;
  std::vector<std::uint8_t> px(std::size_t(w * h) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[std::size_t(y * w + x) * 4];
      const bool dark = x >= 8;
      p[0] = 255, p[1] = 0, p[2] = 255, p[3] = dark ? 128 : 255;
    }
  }
  const auto jpg = Encode(w, h, 4, px, {.quality = 100});
  EXPECT_EQ(ReadJpegHeader(jpg).color_space, JpegColorSpace::CMYK);
  const TBitmap bmp = DecodeJpeg(jpg);
  ASSERT_EQ(bmp.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_LE(ChannelDistance(bmp.GetPixel(2, 2), RGB(255, 0, 255)), 4);
  EXPECT_LE(ChannelDistance(bmp.GetPixel(12, 2), RGB(128, 0, 128)), 4);
}

TEST(JpegDecode, CodingVariantsDecodeAlike) {
  const int w = 64, h = 48;
  const auto px = BlockPicture(w, h);
  const TBitmap plain = DecodeJpeg(Encode(w, h, 3, px, {.quality = 100}));
  const struct {
    const char* name;
    EncodeSettings settings;
  } cases[] = {
      {"progressive", {.quality = 100, .progressive = true}},
      {"arithmetic", {.quality = 100, .arithmetic = true}},
      {"restart intervals", {.quality = 100, .restart_rows = 1}},
      {"progressive arithmetic", {.quality = 100, .progressive = true, .arithmetic = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int warnings = -1;
    const TBitmap bmp = DecodeJpeg(Encode(w, h, 3, px, c.settings), {}, &warnings);
    EXPECT_EQ(warnings, 0);
    ASSERT_EQ(bmp.Width(), w);
    ASSERT_EQ(bmp.Height(), h);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) worst = std::max(worst, ChannelDistance(bmp.GetPixel(x, y), plain.GetPixel(x, y)));
    EXPECT_LE(worst, 4);
  }
}

TEST(JpegDecode, TruncatedDataGivesGreyFillAndAWarning) {
  const int w = 64, h = 64;
  std::vector<std::uint8_t> px(std::size_t(w * h) * 3, 0);  // black, far from grey
  auto jpg = Encode(w, h, 3, px, {.quality = 90});
  const TBitmap whole = DecodeJpeg(jpg);
  // Keep the headers and a little of the scan.
  const std::size_t sos = [&] {
    for (std::size_t i = 0; i + 1 < jpg.size(); ++i)
      if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) return i;
    return std::size_t(0);
  }();
  ASSERT_GT(sos, 0u);
  jpg.resize(sos + 20);
  int warnings = 0;
  const TBitmap cut = DecodeJpeg(jpg, {}, &warnings);
  EXPECT_GT(warnings, 0);
  ASSERT_EQ(cut.Width(), w);
  ASSERT_EQ(cut.Height(), h);
  EXPECT_LE(ChannelDistance(whole.GetPixel(w - 1, h - 1), clBlack), 2);
  EXPECT_LE(ChannelDistance(cut.GetPixel(w - 1, h - 1), RGB(128, 128, 128)), 2);
}

TEST(JpegDecode, BadDataRaisesJpegErrorWithTheDecodersCode) {
  const auto good = Encode(8, 8, 3, BlockPicture(8, 8));
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int code;
    const char* says;
  } cases[] = {
      // Not the bytes of the end marker that the source supplies when the data runs out.
      {"empty", {}, JERR_NO_SOI, "Not a JPEG file: the file is empty"},
      {"not a JPEG", {'B', 'M', 0, 0, 0, 0}, JERR_NO_SOI, "Not a JPEG file: starts with 0x42 0x4d"},
      {"start marker only", {0xFF, 0xD8}, JERR_NO_IMAGE, ""},
      {"end before any frame", {0xFF, 0xD8, 0xFF, 0xD9}, JERR_NO_IMAGE, ""},
      {"headers cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), JERR_NO_IMAGE, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int header_only = 0; header_only < 2; ++header_only) {
      try {
        if (header_only)
          ReadJpegHeader(c.bytes);
        else
          DecodeJpeg(c.bytes);
        ADD_FAILURE() << "no error";
      } catch (const JpegError& e) {
        EXPECT_EQ(e.Code(), c.code) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("JPEG error #" + std::to_string(c.code), 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      }
    }
  }
}

TEST(JpegDecode, ManyProgressiveScansAreRefused) {
  // A small progressive picture whose last scan is repeated 1100 times: libjpeg would
  // decode it (with warnings), spending a pass over the picture per scan.
  const auto px = BlockPicture(16, 16);
  auto jpg = Encode(16, 16, 3, px, {.progressive = true});
  std::size_t last_sos = 0;
  for (std::size_t i = 0; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) last_sos = i;
  ASSERT_GT(last_sos, 0u);
  ASSERT_EQ(jpg[jpg.size() - 1], 0xD9);
  const std::vector<std::uint8_t> scan(jpg.begin() + std::ptrdiff_t(last_sos), jpg.end() - 2);
  std::vector<std::uint8_t> hostile(jpg.begin(), jpg.end() - 2);
  for (int i = 0; i < 1100; ++i) hostile.insert(hostile.end(), scan.begin(), scan.end());
  hostile.push_back(0xFF);
  hostile.push_back(0xD9);
  try {
    DecodeJpeg(hostile);
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_EQ(e.Code(), kJpegErrorTooManyScans);
  }
  // The same file with a few repeats still decodes.
  std::vector<std::uint8_t> few(jpg.begin(), jpg.end() - 2);
  for (int i = 0; i < 3; ++i) few.insert(few.end(), scan.begin(), scan.end());
  few.push_back(0xFF);
  few.push_back(0xD9);
  EXPECT_EQ(DecodeJpeg(few).Width(), 16);
}

/// The work that decoding `jpg`, a progressive greyscale file of `blocks` blocks, counts
/// (as limits.h explains it) at 1/`denom` of its size: the output pass and every scan.
std::int64_t GreyDecodeWork(const std::vector<std::uint8_t>& jpg, std::int64_t blocks, int width, int height, int denom,
                            bool arithmetic, bool smoothing) {
  const std::int64_t samples = (8 / denom) * (8 / denom);
  std::int64_t work = blocks * (samples * kJpegOutputSampleWork + kJpegBlockVisitWork) +
                      std::int64_t((width + denom - 1) / denom) * ((height + denom - 1) / denom) * kJpegDitherPixelWork;
  for (const auto& [begin, end] : test_support::ScanSpans(jpg)) {
    const std::size_t at = begin + 4;  // Ns, Ns component pairs, Ss, Se
    const int ss = jpg[at + 1 + 2 * jpg[at]], se = jpg[at + 2 + 2 * jpg[at]];
    const std::int64_t bytes = std::int64_t(end - (begin + 2 + (std::size_t(jpg[begin + 2]) << 8 | jpg[begin + 3])));
    work += blocks * (se - ss + 1 + kJpegBlockVisitWork) * (arithmetic ? kJpegArithmeticWorkFactor : 1) +
            bytes * (arithmetic ? kJpegArithmeticByteWork : kJpegHuffmanByteWork);
  }
  if (smoothing) work += blocks * kJpegSmoothingBlockWork;
  return work;
}

TEST(JpegDecode, DecodingWorkIsBudgetedBeforeItIsDone) {
  // A noisy 1024 x 1024 greyscale picture, so that its scans hold real data, with libjpeg's
  // six scans; then one of them repeated: as many repeats as the budget holds decode, one
  // more is refused before the scan (or the smoothing) that would pass it is begun. The
  // budget is lowered for the test, so that its boundary lies at small files; its size in
  // time is measured by bench/jpeg_bench.cpp.
  constexpr int kW = 1024, kH = 1024;
  constexpr std::int64_t kBlocks = std::int64_t(kW / 8) * (kH / 8);
  auto encode = [&](bool arithmetic) {
    std::uint32_t noise = 1;
    return test_support::EncodeJpeg(kW, kH, 1,
                                    [&](int y, std::uint8_t* row) {
                                      for (int x = 0; x < kW; ++x) {
                                        noise = noise * 1664525u + 1013904223u;
                                        row[x] = std::uint8_t(((x ^ y) & 127) + (noise >> 26));
                                      }
                                    },
                                    {.quality = 90, .progressive = true, .arithmetic = arithmetic});
  };
  const struct {
    const char* name;
    bool arithmetic;
    std::size_t repeated;  // which scan
    int denom;             // output scale 1/denom
    bool smoothing;        // the repeats leave the first coefficients approximate
    std::int64_t budget;
  } cases[] = {
      {"last refinement scan repeated, thumbnail scale", false, 5, 8, false, std::int64_t(1) << 28},
      {"last refinement scan repeated, full size", false, 5, 1, false, std::int64_t(1) << 28},
      {"first pass of the high band repeated: block smoothing after", false, 2, 8, true, std::int64_t(1) << 28},
      {"arithmetic-coded", true, 5, 8, false, std::int64_t(1) << 30},
  };
  struct BudgetGuard {
    ~BudgetGuard() { SetJpegWorkBudgetForTesting(0); }
  } restore;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t kBudget = c.budget;
    SetJpegWorkBudgetForTesting(kBudget);
    std::vector<std::uint8_t> jpg = encode(c.arithmetic);
    const auto scans = test_support::ScanSpans(jpg);
    ASSERT_EQ(scans.size(), 6u);
    const std::vector<std::uint8_t> repeated(jpg.begin() + std::ptrdiff_t(scans[c.repeated].first),
                                             jpg.begin() + std::ptrdiff_t(scans[c.repeated].second));
    ASSERT_GT(repeated.size(), 10000u);  // real data
    const std::int64_t own = GreyDecodeWork(jpg, kBlocks, kW, kH, c.denom, c.arithmetic, false);
    const std::int64_t each = GreyDecodeWork(repeated, kBlocks, 0, 0, c.denom, c.arithmetic, false) -
                              kBlocks * (64 / (c.denom * c.denom) * kJpegOutputSampleWork + kJpegBlockVisitWork);
    const std::int64_t smoothing = c.smoothing ? kBlocks * kJpegSmoothingBlockWork : 0;
    const int repeats = int((kBudget - own - smoothing) / each);
    ASSERT_GE(repeats, 2);
    jpg.resize(jpg.size() - 2);  // the end marker
    auto with_repeats = [&](int n) {
      std::vector<std::uint8_t> v = jpg;
      for (int i = 0; i < n; ++i) v.insert(v.end(), repeated.begin(), repeated.end());
      v.push_back(0xFF);
      v.push_back(0xD9);
      return v;
    };
    const JpegDecodeOptions scale{1, unsigned(c.denom)};
    int warnings = 0;
    const TBitmap at_limit = DecodeJpeg(with_repeats(repeats), scale, &warnings);
    EXPECT_EQ(at_limit.Width(), kW / c.denom);
    EXPECT_GT(warnings, 0);  // the repeated scans
    try {
      DecodeJpeg(with_repeats(repeats + 1), scale);
      ADD_FAILURE() << "no error";
    } catch (const JpegError& e) {
      EXPECT_EQ(e.Code(), kJpegErrorTooMuchWork);
      EXPECT_NE(std::string(e.what()).find("Too much decoding work"), std::string::npos) << e.what();
    }
  }
}

/// A small progressive 4:2:0 file whose frame claims w × h: its scans (libjpeg's own
/// when `scans` is empty) hold the data of a 64 × 48 picture.
std::vector<std::uint8_t> ProgressiveFrame(int w, int h, std::vector<test_support::JpegScan> scans = {}) {
  auto jpg = SmoothJpeg(64, 48, 3, {.progressive = true, .scans = std::move(scans)});
  for (std::size_t i = 2; i + 8 < jpg.size(); ++i) {
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC2) {
      jpg[i + 5] = std::uint8_t(h >> 8);
      jpg[i + 6] = std::uint8_t(h);
      jpg[i + 7] = std::uint8_t(w >> 8);
      jpg[i + 8] = std::uint8_t(w);
      break;
    }
  }
  return jpg;
}

TEST(JpegDecode, LargePicturesDecodeWithinTheWorkBudget) {
  // The largest picture, progressive 4:2:0 with libjpeg's ten scans, costs its blocks and
  // output pass (its scans hold little data here: the frame of a small file made larger)
  // and leaves room for the data of a photo; a 6000 x 4000 photo with forty scans too.
  // Forty scans: the DC, the luminance in nine bands of a first pass and two refinements
  // (in four bands, then nine), each chroma in four bands of a first pass and a refinement.
  const std::pair<int, int> nine[] = {{1, 2},   {3, 5},   {6, 9},   {10, 14}, {15, 20},
                                      {21, 30}, {31, 40}, {41, 50}, {51, 63}};
  const std::pair<int, int> four[] = {{1, 5}, {6, 14}, {15, 30}, {31, 63}};
  std::vector<test_support::JpegScan> forty = {{{0, 1, 2}, 0, 0, 0, 1}};
  for (const auto& [ss, se] : nine) forty.push_back({{0}, ss, se, 0, 2});
  for (int c = 1; c < 3; ++c)
    for (const auto& [ss, se] : four) forty.push_back({{c}, ss, se, 0, 1});
  for (const auto& [ss, se] : four) forty.push_back({{0}, ss, se, 2, 1});
  for (int c = 1; c < 3; ++c)
    for (const auto& [ss, se] : four) forty.push_back({{c}, ss, se, 1, 0});
  for (const auto& [ss, se] : nine) forty.push_back({{0}, ss, se, 1, 0});
  forty.push_back({{0, 1, 2}, 0, 0, 1, 0});
  ASSERT_EQ(forty.size(), 40u);
  int warnings = 0;
  EXPECT_EQ(DecodeJpeg(ProgressiveFrame(16384, 16384), {1, 8}, &warnings).Width(), 2048);
  EXPECT_EQ(DecodeJpeg(ProgressiveFrame(6000, 4000, forty), {1, 8}, &warnings).Width(), 750);
}

TEST(JpegDecode, ProgressiveWorkingMemoryIsCapped) {
  // A progressive file keeps every coefficient of the picture, whatever the output scale.
  // A tiny file claiming 15000 × 15000 at 4:4:4 would need 1.35 GB of them.
  auto jpg = Encode(16, 16, 3, BlockPicture(16, 16), {.progressive = true});
  std::size_t sof = 0;
  for (std::size_t i = 0; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC2) sof = i;
  ASSERT_GT(sof, 0u);
  for (std::size_t at : {sof + 5, sof + 7}) {
    jpg[at] = 15000 >> 8;
    jpg[at + 1] = 15000 & 0xFF;
  }
  EXPECT_EQ(ReadJpegHeader(jpg).width, 15000);
  try {
    DecodeJpeg(jpg, {1, 8});
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_EQ(e.Code(), JERR_NO_BACKING_STORE) << e.what();
  }
}

TEST(JpegDecode, DctScalingAndThumbnailScale) {
  const int w = 203, h = 150;
  const auto jpg = Encode(w, h, 3, BlockPicture(w, h));
  const JpegHeader header = ReadJpegHeader(jpg);
  const struct {
    unsigned num, denom;
    int width, height;
  } cases[] = {{1, 1, 203, 150}, {1, 2, 102, 75}, {1, 8, 26, 19}, {3, 8, 77, 57}, {1, 3, 77, 57}, {0, 0, 203, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.denom));
    int sw = 0, sh = 0;
    JpegScaledSize(header, {c.num, c.denom}, sw, sh);
    EXPECT_EQ(sw, c.width);
    EXPECT_EQ(sh, c.height);
    const TBitmap bmp = DecodeJpeg(jpg, {c.num, c.denom});
    EXPECT_EQ(bmp.Width(), c.width);
    EXPECT_EQ(bmp.Height(), c.height);
  }
  // The thumbnail browser wants the smallest scale that still covers 98 × 98.
  const struct {
    int width, height;
    unsigned num, denom;
  } thumbs[] = {{640, 480, 2, 8}, {777, 777, 1, 8}, {785, 6000, 1, 8}, {776, 6000, 2, 8},
                {203, 150, 6, 8}, {100, 100, 1, 1}, {50, 4000, 1, 1}};
  for (const auto& t : thumbs) {
    SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.height));
    const JpegDecodeOptions o = JpegScaleForMinimum(JpegHeader{t.width, t.height, 3, JpegColorSpace::YCbCr}, 98, 98);
    EXPECT_EQ(o.scale_num * 8 / o.scale_denom, t.num * 8 / t.denom);
  }
}

/// Decodes `jpg` at 1/8 in a process that may map only 256 MB more than it has, and ends
/// the process: 0 when the decode raised JpegError "out of memory" (its text on stderr).
[[noreturn]] void DecodeWithLittleAddressSpace(const std::vector<std::uint8_t>& jpg) {
  long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr || std::fscanf(f, "%ld", &pages) != 1) std::_Exit(4);
  std::fclose(f);
  rlimit limit{};
  limit.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
  limit.rlim_max = RLIM_INFINITY;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(5);
  try {
    DecodeJpeg(jpg, {1, 8});
    std::_Exit(1);
  } catch (const JpegError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(e.Code() == JERR_OUT_OF_MEMORY ? 0 : 2);
  } catch (...) {
    std::_Exit(3);
  }
}

TEST(JpegDecode, NoMemoryForTheCoefficientsIsAJpegError) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kSanitized = true;
#else
  constexpr bool kSanitized = false;
#endif
  if (kSanitized) GTEST_SKIP() << "the sanitizer reserves address space of its own";
  // The 805 MB of coefficients of a 16384 × 16384 progressive 4:2:0 picture, in a process
  // that cannot map them: libjpeg's error, raised from inside its own frames, not a crash.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::uint8_t> jpg = ProgressiveFrame(16384, 16384);
  EXPECT_EXIT(DecodeWithLittleAddressSpace(jpg), ::testing::ExitedWithCode(0), "Insufficient memory");
}

// ---- the probe ---------------------------------------------------------------------

/// The bytes the process's heap holds (glibc's own count, mapped blocks included).
std::uint64_t HeapInUse() {
  const struct mallinfo2 mi = ::mallinfo2();
  return std::uint64_t(mi.uordblks) + std::uint64_t(mi.hblkhd);
}

/// Whether every page of `block` is mapped in this process, and whether every one is in
/// memory (mincore: a page never touched is mapped but not there).
struct PageState {
  bool mapped = false;
  bool resident = false;
};
PageState PagesOf(std::span<const std::uint8_t> block) {
  const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block.data()) / page * page;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block.data() + block.size());
  std::vector<unsigned char> in((end - begin + page - 1) / page);
  if (::mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return {};
  return {true, std::all_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; })};
}

struct Peak {
  std::uint64_t heap = 0;
  std::span<const std::uint8_t> coefficients;  // the decoder's block apart from the heap
  bool coefficients_in_memory = false;         // every page of it in memory: the coefficients are there
};
Peak g_peak;
void RecordPeak(std::span<const std::uint8_t> coefficients) {
  g_peak.heap = HeapInUse();
  g_peak.coefficients = coefficients;
  g_peak.coefficients_in_memory = PagesOf(coefficients).resident;
}

/// What the decode of `jpg` really holds at its peak: what it took on the heap, the block
/// of coefficients it mapped (which must be in memory then, and given back after), and the
/// file's bytes that the caller holds.
[[maybe_unused]] std::uint64_t MeasuredDecodeBytes(const std::vector<std::uint8_t>& jpg,
                                                   const JpegDecodeOptions& scale) {
  SetJpegPeakObserverForTesting(RecordPeak);
  const std::uint64_t before = HeapInUse();
  g_peak = {};
  DecodeJpeg(jpg, scale);
  SetJpegPeakObserverForTesting(nullptr);
  EXPECT_GT(g_peak.heap, before);
  if (!g_peak.coefficients.empty()) {
    EXPECT_TRUE(g_peak.coefficients_in_memory);
    EXPECT_FALSE(PagesOf(g_peak.coefficients).mapped) << "the block outlives the decode";
  }
  return g_peak.heap - before + g_peak.coefficients.size() + jpg.size();
}

/// `jpg` with `n` fill bytes (FF) before its frame header.
std::vector<std::uint8_t> WithFillBeforeFrame(std::vector<std::uint8_t> jpg, std::size_t n) {
  for (std::size_t i = 2; i + 1 < jpg.size(); ++i) {
    if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
      jpg.insert(jpg.begin() + std::ptrdiff_t(i), n, 0xFF);
      return jpg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpg;
}

TEST(JpegProbe, MemoryIsWhatTheDecodeTakes) {
  constexpr int kW = 1600, kH = 1200;
  const struct {
    const char* name;
    int components;
    test_support::JpegOptions options;
    int min_side;  // > 0: probed and decoded at the thumbnail scale for it
    std::size_t fill;
    bool multi_scan;
    TPixelFormat format;
  } cases[] = {
      {"baseline 4:2:0", 3, {}, 0, 0, false, TPixelFormat::pf24bit},
      {"progressive 4:2:0", 3, {.progressive = true}, 0, 0, true, TPixelFormat::pf24bit},
      {"progressive 4:4:4", 3, {.full_chroma = true, .progressive = true}, 0, 0, true, TPixelFormat::pf24bit},
      {"baseline grey", 1, {}, 0, 0, false, TPixelFormat::pf8bit},
      {"progressive grey", 1, {.progressive = true}, 0, 0, true, TPixelFormat::pf8bit},
      {"baseline CMYK", 4, {.jfif_header = false}, 0, 0, false, TPixelFormat::pf24bit},
      {"progressive CMYK", 4, {.progressive = true, .jfif_header = false}, 0, 0, true, TPixelFormat::pf24bit},
      {"progressive 4:2:0 at 1/8", 3, {.progressive = true}, 98, 0, true, TPixelFormat::pf24bit},
      {"baseline 4:4:4 at 3/8", 3, {.full_chroma = true}, 450, 0, false, TPixelFormat::pf24bit},
      {"progressive, 10000 fill bytes before the frame",
       3,
       {.progressive = true},
       0,
       10000,
       true,
       TPixelFormat::pf24bit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> jpg = SmoothJpeg(kW, kH, c.components, c.options);
    if (c.fill > 0) jpg = WithFillBeforeFrame(std::move(jpg), c.fill);
    const std::span<const std::uint8_t> head(jpg.data(), std::min(jpg.size(), kProbeHeadBytes));
    const JpegProbe p = ProbeJpeg(head, jpg.size(), c.min_side, c.min_side);
    ASSERT_EQ(p.verdict, DecodeProbe::Verdict::Decodes) << p.error;
    EXPECT_EQ(p.width, kW);
    EXPECT_EQ(p.height, kH);
    EXPECT_EQ(p.format, c.format);
    EXPECT_EQ(p.multi_scan, c.multi_scan);
    EXPECT_EQ(p.progressive, c.options.progressive);
    const JpegDecodeOptions want =
        c.min_side > 0 ? JpegScaleForMinimum(p.header, c.min_side, c.min_side) : JpegDecodeOptions{};
    EXPECT_EQ(p.scale.scale_num * 8 / p.scale.scale_denom, want.scale_num * 8 / want.scale_denom);
    const TBitmap bmp = DecodeJpeg(jpg, p.scale);
    EXPECT_EQ(bmp.Width(), p.scaled_width);
    EXPECT_EQ(bmp.Height(), p.scaled_height);
    EXPECT_EQ(bmp.PixelFormat(), p.format);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator keeps the heap's count apart
    const std::uint64_t measured = MeasuredDecodeBytes(jpg, p.scale);
    // The coefficients lie apart from the heap, in the block that the probe counts.
    EXPECT_EQ(g_peak.coefficients.size(), p.coefficient_bytes);
    // Never less than the decode takes, and not much more.
    EXPECT_GE(p.memory_bytes, measured);
    EXPECT_LE(p.memory_bytes, measured + measured / 20 + (std::uint64_t(256) << 10));
#endif
  }
}

TEST(JpegProbe, VerdictsFromTheHeader) {
  const std::vector<std::uint8_t> jpg = SmoothJpeg(64, 48, 3, {.progressive = true});
  std::size_t sof = 0, sos = 0;
  for (std::size_t i = 2; i + 1 < jpg.size(); ++i) {
    if (jpg[i] != 0xFF) continue;
    if (jpg[i + 1] == 0xC2 && sof == 0) sof = i;
    if (jpg[i + 1] == 0xDA && sos == 0) sos = i;
  }
  ASSERT_GT(sof, 0u);
  ASSERT_GT(sos, sof);
  const std::size_t sos_end = sos + 2 + (std::size_t(jpg[sos + 2]) << 8 | jpg[sos + 3]);
  auto with_size = [&](int w, int h) {
    std::vector<std::uint8_t> v = jpg;
    v[sof + 5] = std::uint8_t(h >> 8);
    v[sof + 6] = std::uint8_t(h);
    v[sof + 7] = std::uint8_t(w >> 8);
    v[sof + 8] = std::uint8_t(w);
    return v;
  };
  std::vector<std::uint8_t> twelve_bit = jpg;
  twelve_bit[sof + 4] = 12;
  const std::vector<std::uint8_t> huge = with_size(16385, 16384);     // one column past kMaxPixels
  const std::vector<std::uint8_t> largest = with_size(16384, 16384);  // 768 MiB of coefficients
  // At 1/8 of 30000 x 30000, few pixels but 2.5 GiB of coefficients.
  const std::vector<std::uint8_t> too_many_coefficients = with_size(30000, 30000);
  using V = DecodeProbe::Verdict;
  const struct {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    std::size_t head;  // bytes given of it
    V verdict;
    int code;
    int min_side = 0;
  } cases[] = {
      {"whole file", jpg, jpg.size(), V::Decodes, 0},
      {"head ends inside the first scan", jpg, sos_end + 1, V::Decodes, 0},
      {"head ends right after the first scan header", jpg, sos_end, V::Decodes, 0},
      {"head ends inside the first scan header", jpg, sos_end - 1, V::Unknown, 0},
      {"head ends inside the frame header", jpg, sof + 5, V::Unknown, 0},
      {"head of two bytes", jpg, 2, V::Unknown, 0},
      {"whole file cut inside the frame header", jpg, sof + 5, V::Refused, -1},
      {"not a JPEG", twelve_bit, 0, V::Refused, JERR_NO_SOI},
      {"12-bit samples", twelve_bit, twelve_bit.size(), V::Refused, JERR_BAD_PRECISION},
      {"a pixel more than the most a picture may have", huge, huge.size(), V::Refused, 0},
      {"coefficients past the working memory", too_many_coefficients, too_many_coefficients.size(), V::Refused,
       JERR_NO_BACKING_STORE, 98},
      {"16384 x 16384 progressive 4:2:0", largest, largest.size(), V::Decodes, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool whole_cut = std::string(c.name).starts_with("whole file cut");
    const std::span<const std::uint8_t> head(c.bytes.data(), c.head);
    const std::uint64_t file_size = whole_cut || c.head == 0 ? c.head : c.bytes.size();
    const JpegProbe p = ProbeJpeg(head, c.head == 0 ? 0 : file_size, c.min_side, c.min_side);
    EXPECT_EQ(p.verdict, c.verdict) << p.error;
    if (c.verdict == V::Refused) {
      if (c.code >= 0) {
        EXPECT_EQ(p.error_code, c.code) << p.error;
      }
      EXPECT_FALSE(p.error.empty());
      EXPECT_LE(p.memory_bytes, c.bytes.size());
    }
    if (c.verdict == V::Unknown) {
      EXPECT_EQ(p.memory_bytes, 0u);
    }
  }
  // The largest picture: the file, the picture and 768 MiB of coefficients; a thumbnail of
  // it takes the coefficients still, and a picture of an eighth of the size.
  const JpegProbe full = ProbeJpeg(largest, largest.size());
  EXPECT_EQ(full.coefficient_bytes, std::uint64_t(768) << 20);
  EXPECT_GE(full.memory_bytes, full.coefficient_bytes + std::uint64_t(16384) * 16384 * 3);
  const JpegProbe thumb = ProbeJpeg(largest, largest.size(), 98, 98);
  EXPECT_EQ(thumb.scaled_width, 2048);
  EXPECT_EQ(thumb.coefficient_bytes, full.coefficient_bytes);
  EXPECT_EQ(thumb.picture_bytes, std::uint64_t(2048) * 2048 * 3);
  // The decoder refuses what the probe refuses, for the probe's reason.
  try {
    DecodeJpeg(too_many_coefficients, {1, 8});
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_EQ(e.Code(), JERR_NO_BACKING_STORE);
  }
  EXPECT_THROW(DecodeJpeg(huge), OutOfMemoryError);
}

TEST(JpegImage, LoadsHeaderOnlyAndDecodesOnDemand) {
  const auto px = BlockPicture(24, 16);
  const auto jpg = Encode(24, 16, 3, px, {.quality = 100});
  TJPEGImage img;
  EXPECT_TRUE(img.Empty());
  EXPECT_EQ(img.Bitmap().Width(), 0);  // nothing loaded: an empty picture
  img.LoadFromBytes(jpg);
  EXPECT_EQ(img.Kind(), GraphicKind::Jpeg);
  EXPECT_EQ(img.Width(), 24);
  EXPECT_EQ(img.Height(), 16);
  EXPECT_FALSE(img.Grayscale());
  EXPECT_EQ(img.Header().color_space, JpegColorSpace::YCbCr);
  const TBitmap& bmp = img.Bitmap();
  EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(bmp.Width(), 24);
  const Raster r = img.Render();
  ASSERT_EQ(r.bgra.size(), 24u * 16u * 4u);
  EXPECT_GT(r.bgra[2], 235);  // red at the top left
  EXPECT_EQ(r.bgra[3], 255);

  // A header that fails leaves the image as it was.
  std::vector<std::uint8_t> junk = {1, 2, 3};
  EXPECT_THROW(img.LoadFromBytes(junk), JpegError);
  EXPECT_EQ(img.Width(), 24);
  const std::unique_ptr<TGraphic> copy = img.Clone();
  EXPECT_EQ(copy->Width(), 24);
  EXPECT_EQ(copy->Render().bgra, r.bgra);

  // Without its quantisation tables the header still reads; the fault shows at decode.
  std::vector<std::uint8_t> no_dqt(jpg.begin(), jpg.begin() + 2);
  for (std::size_t i = 2; i + 4 <= jpg.size();) {
    const std::size_t len = std::size_t(jpg[i + 2]) << 8 | jpg[i + 3];
    const bool sos = jpg[i + 1] == 0xDA;
    if (jpg[i + 1] != 0xDB)
      no_dqt.insert(no_dqt.end(), jpg.begin() + std::ptrdiff_t(i),
                    sos ? jpg.end() : jpg.begin() + std::ptrdiff_t(i + 2 + len));
    if (sos) break;
    i += 2 + len;
  }
  TJPEGImage bad;
  bad.LoadFromBytes(no_dqt);
  EXPECT_EQ(bad.Width(), 24);
  try {
    bad.DIBNeeded();
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_EQ(e.Code(), JERR_NO_QUANT_TABLE) << e.what();
  }
}

TEST(JpegImage, LoadFromFileNamesAMissingFile) {
  TJPEGImage img;
  try {
    img.LoadFromFile("/nonexistent/none.jpg");
    ADD_FAILURE() << "no error";
  } catch (const FileOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/none.jpg"), std::string::npos);
  }
}

// ---- test pictures from elsewhere, against djpeg ---------------------------------------

class JpegFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kJpegDir)) GTEST_SKIP() << "no test pictures at " << kJpegDir;
  }
};

TEST_F(JpegFiles, ColourFilesMatchDjpegPixelForPixel) {
  if (!HaveDjpeg()) GTEST_SKIP() << "djpeg not installed";
  const struct {
    const char* file;
    bool warns;
  } files[] = {{"testorig.jpg", false},        {"hopper.jpg", false},         {"progressive.jpg", false},
               {"testimgari.jpg", false},      {"testimgint.jpg", false},     {"truncated_jpeg.jpg", true},
               {"pil_sample_cmyk.jpg", false}, {"junk_jpeg_header.jpg", true}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const fs::path path = kJpegDir / f.file;
    const auto ref = Djpeg("-dct float", path);
    ASSERT_TRUE(ref.has_value());
    int warnings = 0;
    const TBitmap bmp = DecodeJpeg(ReadWholeFile(path), {}, &warnings);
    EXPECT_EQ(warnings > 0, f.warns);
    ASSERT_EQ(bmp.Width(), ref->width);
    ASSERT_EQ(bmp.Height(), ref->height);
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(CountDifferences(bmp, *ref), 0);
  }
}

TEST_F(JpegFiles, GreyFilesMatchDjpegsQuantisedOutput) {
  if (!HaveDjpeg()) GTEST_SKIP() << "djpeg not installed";
  for (const char* file : {"hopper_gray.jpg", "gray-baseline.jpg"}) {
    SCOPED_TRACE(file);
    const fs::path path = kJpegDir / file;
    const auto ref = Djpeg("-dct float -colors 236 -dither fs", path);
    ASSERT_TRUE(ref.has_value());
    TJPEGImage img;
    img.LoadFromFile(path);
    EXPECT_TRUE(img.Grayscale());
    const TBitmap& bmp = img.Bitmap();
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bmp.Palette().size(), 236u);
    ASSERT_EQ(bmp.Width(), ref->width);
    ASSERT_EQ(bmp.Height(), ref->height);
    EXPECT_EQ(CountDifferences(bmp, *ref), 0);
  }
}

TEST_F(JpegFiles, ScaledDecodeMatchesDjpegScale) {
  if (!HaveDjpeg()) GTEST_SKIP() << "djpeg not installed";
  const fs::path path = kJpegDir / "testorig.jpg";
  const auto ref = Djpeg("-dct float -scale 1/4", path);
  ASSERT_TRUE(ref.has_value());
  const TBitmap bmp = DecodeJpeg(ReadWholeFile(path), {1, 4});
  ASSERT_EQ(bmp.Width(), ref->width);
  ASSERT_EQ(bmp.Height(), ref->height);
  EXPECT_EQ(CountDifferences(bmp, *ref), 0);
}

TEST_F(JpegFiles, HeadersOfTheSamples) {
  const struct {
    const char* file;
    int width, height;
    JpegColorSpace cs;
  } files[] = {{"testorig.jpg", 227, 149, JpegColorSpace::YCbCr},
               {"hopper_gray.jpg", 128, 128, JpegColorSpace::Grayscale},
               {"pil_sample_cmyk.jpg", 100, 100, JpegColorSpace::YCCK}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const JpegHeader h = ReadJpegHeader(ReadWholeFile(kJpegDir / f.file));
    EXPECT_EQ(h.width, f.width);
    EXPECT_EQ(h.height, f.height);
    EXPECT_EQ(h.color_space, f.cs);
  }
}

TEST_F(JpegFiles, TwelveBitFileIsAClearError) {
  TJPEGImage img;
  try {
    img.LoadFromFile(kJpegDir / "monkey12.jpg");
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_EQ(e.Code(), JERR_BAD_PRECISION);
    EXPECT_NE(std::string(e.what()).find("precision 12"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace platform
