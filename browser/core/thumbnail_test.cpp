#include "browser/core/thumbnail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "browser/core/file_list.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/testing/metafile_builder.h"
#include "platform/testing/picture_files.h"
#include "platform/testing/temp_folder.h"

namespace browser {
namespace {
namespace fs = std::filesystem;
namespace pics = platform::test_support;
using pics::Gradient;

class ThumbnailTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return JoinPath(dir_.path().string(), name); }

  platform::test_support::TempDir dir_{"thumb"};
};

// The pixel at (x, y) of a thumbnail as $00BBGGRR.
std::uint32_t Pixel(const platform::Raster& r, int x, int y) {
  const std::uint8_t* p = &r.bgra[(std::size_t(y) * r.width + x) * 4];
  return p[2] | (p[1] << 8) | (p[0] << 16);
}

TEST(TakesJpegWay, LastThreeCharactersCaseSensitive) {
  EXPECT_TRUE(TakesJpegWay("/p/a.Jpg"));
  EXPECT_TRUE(TakesJpegWay("/p/xJpg"));
  EXPECT_FALSE(TakesJpegWay("/p/a.jpg"));
  EXPECT_FALSE(TakesJpegWay("/p/a.JPG"));
  EXPECT_FALSE(TakesJpegWay("/p/a.Jpeg"));
  EXPECT_FALSE(TakesJpegWay("pg"));
}

TEST_F(ThumbnailTest, JpegWayAndLoaderWayGiveTheSameThumbnailAndCaption) {
  const platform::TBitmap pic = Gradient(640, 480);
  for (const char* n : {"a.Jpg", "b.jpg", "c.JPG", "d.jpeg"}) pics::WriteJpeg(At(n), pic);
  const ThumbnailData first = LoadThumbnail(At("a.Jpg"));
  EXPECT_EQ(CaptionText(first), "640x480");
  EXPECT_EQ(first.pixels.width, 98);
  EXPECT_EQ(first.pixels.height, 98);
  for (const char* n : {"b.jpg", "c.JPG", "d.jpeg"}) {
    SCOPED_TRACE(n);
    const ThumbnailData t = LoadThumbnail(At(n));
    EXPECT_EQ(CaptionText(t), "640x480");
    EXPECT_EQ(t.pixels.bgra, first.pixels.bgra);
  }
  // The whole picture is in the thumbnail: red grows to the right, green downwards.
  EXPECT_LT(Pixel(first.pixels, 0, 0) & 0xFF, 12u);
  EXPECT_GT(Pixel(first.pixels, 97, 0) & 0xFF, 243u);
  EXPECT_GT((Pixel(first.pixels, 0, 97) >> 8) & 0xFF, 243u);
}

TEST_F(ThumbnailTest, JpegToBitmapFullOrScaled) {
  EXPECT_EQ(JpegToBitmap(nullptr), nullptr);
  pics::WriteJpeg(At("a.jpg"), Gradient(400, 300));
  platform::TJPEGImage jpg;
  jpg.LoadFromFile(At("a.jpg"));
  const auto full = JpegToBitmap(&jpg);
  EXPECT_EQ(full->Width(), 400);
  EXPECT_EQ(full->Height(), 300);
  EXPECT_EQ(full->PixelFormat(), platform::TPixelFormat::pf24bit);
  const auto scaled = JpegToBitmap(&jpg, platform::JpegScaleForMinimum(jpg.Header(), 98, 98));
  EXPECT_GE(scaled->Width(), 98);
  EXPECT_GE(scaled->Height(), 98);
  EXPECT_LT(scaled->Height(), 150);  // 3/8 of 300 = 113 is the smallest not below 98
}

TEST_F(ThumbnailTest, ThePathDecidesTheWayAndTheError) {
  pics::WriteBytes(At("xJpg"), {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
  EXPECT_THROW(LoadThumbnail(At("xJpg")), platform::JpegError);
  pics::WriteBmp(At("bmpJpg"), Gradient(4, 4));  // a BMP named like a JPEG fails too
  EXPECT_THROW(LoadThumbnail(At("bmpJpg")), platform::JpegError);
  pics::WriteBytes(At("notes.txt"), {'x'});
  EXPECT_THROW(LoadThumbnail(At("notes.txt")), platform::UnknownExtensionError);
  pics::WriteBytes(At("fake.bmp"), {'B', 'M', 0, 0, 0});
  EXPECT_THROW(LoadThumbnail(At("fake.bmp")), platform::Error);
  EXPECT_THROW(LoadThumbnail(At("missing.bmp")), platform::Error);
}

TEST_F(ThumbnailTest, SmallPicturesKeptWholeLargeOnesAveraged) {
  pics::WriteIcon(At("i.ico"), 32, 0x0000FF);
  const ThumbnailData icon = LoadThumbnail(At("i.ico"));
  EXPECT_EQ(CaptionText(icon), "32x32");
  ASSERT_EQ(icon.pixels.width, 32);
  ASSERT_EQ(icon.pixels.height, 32);
  EXPECT_EQ(Pixel(icon.pixels, 20, 20), 0x0000FFu);
  EXPECT_EQ(icon.pixels.bgra[3], 0) << "transparent corner";
  EXPECT_EQ(icon.pixels.bgra[(31 * 32 + 31) * 4 + 3], 255);

  // 300 × 50: the long side averaged down to 98, the short side kept.
  platform::TBitmap wide(300, 50, platform::TPixelFormat::pf24bit);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 300; ++x) wide.SetPixel(x, y, (x % 2) ? 0xFFFFFF : 0x000000);
  pics::WriteBmp(At("wide.bmp"), wide);
  const ThumbnailData w = LoadThumbnail(At("wide.bmp"));
  EXPECT_EQ(CaptionText(w), "300x50");
  ASSERT_EQ(w.pixels.width, 98);
  ASSERT_EQ(w.pixels.height, 50);
  // Averaged, not sampled: no block is pure black or white, and the row's mean is grey.
  unsigned sum = 0;
  for (int x = 0; x < 98; ++x) {
    const unsigned v = Pixel(w.pixels, x, 10) & 0xFF;
    EXPECT_GT(v, 60u) << x;
    EXPECT_LT(v, 195u) << x;
    sum += v;
  }
  EXPECT_NEAR(sum / 98.0, 127.5, 4.0);

  pics::WriteBytes(At("empty.bmp"), {});
  const ThumbnailData e = LoadThumbnail(At("empty.bmp"));
  EXPECT_EQ(CaptionText(e), "0x0");
  EXPECT_TRUE(e.pixels.bgra.empty());
}

TEST_F(ThumbnailTest, MetafilesAreDrawnAtTheThumbnailSize) {
  // 1000 × 20 units at 96 per inch, the left half red and the right half blue: the caption
  // gives the natural size, the drawing is made at 98 × 98 (shown stretched).
  platform::test_support::WmfBuilder w;
  w.Record(pics::Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});  // null pen
  w.Record(pics::Wmf::SelectObject, {0});
  w.Record(pics::Wmf::CreateBrushIndirect, {0, 0x00FF, 0, 0});  // red brush
  w.Record(pics::Wmf::SelectObject, {1});
  w.Record(pics::Wmf::Rectangle, {20, 500, 0, 0});
  w.Record(pics::Wmf::CreateBrushIndirect, {0, 0, 0x00FF, 0});  // blue brush
  w.Record(pics::Wmf::SelectObject, {2});
  w.Record(pics::Wmf::Rectangle, {20, 1000, 0, 500});
  pics::WriteBytes(At("halves.wmf"), w.Finish(0, 0, 1000, 20, 96));
  const ThumbnailData t = LoadThumbnail(At("halves.wmf"));
  EXPECT_EQ(CaptionText(t), "1000x20");
  ASSERT_EQ(t.pixels.width, kThumbSide);
  ASSERT_EQ(t.pixels.height, kThumbSide);
  EXPECT_EQ(Pixel(t.pixels, 20, 50), 0x0000FFu);
  EXPECT_EQ(Pixel(t.pixels, 78, 50), 0xFF0000u);

  // An EMF of 88 bytes claiming 268435456 × 1 pixels: a thumbnail of 98 × 98 all the same.
  platform::test_support::EmfBuilder e;
  std::vector<std::uint8_t> emf = e.Finish(0, 0, 0, 0);
  platform::StoreLe32(&emf[16], 268435455);
  pics::WriteBytes(At("wide.emf"), emf);
  const ThumbnailData wide = LoadThumbnail(At("wide.emf"));
  EXPECT_EQ(CaptionText(wide), "268435456x1");
  EXPECT_EQ(wide.pixels.width, kThumbSide);
  EXPECT_EQ(Pixel(wide.pixels, 50, 50), 0xFFFFFFu);
}

TEST_F(ThumbnailTest, GreyscaleJpegAndPalettedBitmap) {
  pics::WriteJpeg(At("g.jpg"), Gradient(200, 150), 95, true);
  const ThumbnailData g = LoadThumbnail(At("g.jpg"));
  EXPECT_EQ(CaptionText(g), "200x150");
  const std::uint32_t c = Pixel(g.pixels, 50, 97);
  EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF);  // grey stays grey
  EXPECT_GT(c & 0xFF, 200u);

  platform::TBitmap pal = Gradient(120, 10);
  pal.SetPixelFormat(platform::TPixelFormat::pf8bit);
  pics::WriteBytes(At("p.bmp"), platform::WriteBmp(pal));
  const ThumbnailData p = LoadThumbnail(At("p.bmp"));
  EXPECT_EQ(CaptionText(p), "120x10");
  EXPECT_EQ(p.pixels.width, 98);
  EXPECT_EQ(p.pixels.height, 10);
}

// The reduction reads wide rows in bands; a plain reading of the rule beside it, on random
// pictures wider than a band: target pixel (tx, ty) is the alpha-weighted mean of the
// source columns x with x * tw / w = tx and the rows from ty * h / th up to, not
// including, (ty + 1) * h / th.
TEST(ReduceRaster, AgreesWithAPlainReadingOfTheRule) {
  std::uint32_t state = 12345;
  const auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 24; };
  for (const auto& [w, h] : {std::pair{9001, 3}, {4097, 200}, {99, 10000}, {300, 50}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    platform::Raster src{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (std::size_t i = 0; i < src.bgra.size(); ++i)
      src.bgra[i] = std::uint8_t(i % 4 == 3 && next() < 64 ? 0 : next());
    const platform::Raster got = ReduceRaster(src, 98);
    const int tw = std::min(w, 98), th = std::min(h, 98);
    ASSERT_EQ(got.width, tw);
    ASSERT_EQ(got.height, th);
    std::vector<std::uint64_t> sums(std::size_t(tw) * th * 4), counts(std::size_t(tw) * th);
    for (int ty = 0; ty < th; ++ty)
      for (int y = int(std::int64_t(ty) * h / th); y < int(std::int64_t(ty + 1) * h / th); ++y)
        for (int x = 0; x < w; ++x) {
          const std::size_t t = std::size_t(ty) * tw + std::size_t(std::int64_t(x) * tw / w);
          const std::uint8_t* p = &src.bgra[(std::size_t(y) * w + x) * 4];
          for (int c = 0; c < 3; ++c) sums[t * 4 + c] += std::uint64_t(p[c]) * p[3];
          sums[t * 4 + 3] += p[3];
          ++counts[t];
        }
    for (std::size_t t = 0; t < counts.size(); ++t) {
      const std::uint64_t a = sums[t * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t want = a == 0 ? 0 : std::uint8_t((sums[t * 4 + c] + a / 2) / a);
        ASSERT_EQ(got.bgra[t * 4 + c], want) << "pixel " << t << " channel " << c;
      }
      ASSERT_EQ(got.bgra[t * 4 + 3], a == 0 ? 0 : std::uint8_t((a + counts[t] / 2) / counts[t])) << t;
    }
  }
}

// The target rows are shared out on the engine in bands (every call shared, whatever its
// size): the result is the one-thread result at every thread count, for rasters and for
// bitmaps read through their rows, with uneven blocks of source rows.
TEST(ReduceRaster, TheSameAtEveryThreadCount) {
  std::uint32_t state = 777;
  const auto next = [&] { return std::uint8_t((state = state * 1664525u + 1013904223u) >> 24); };
  for (const auto& [w, h] : {std::pair{5000, 1001}, {97, 3000}, {1500, 60}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    platform::Raster src{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (std::size_t i = 0; i < src.bgra.size(); ++i) src.bgra[i] = i % 4 == 3 && next() < 40 ? 0 : next();
    platform::TBitmap bmp(w, h, platform::TPixelFormat::pf8bit);
    std::vector<platform::TRGBQuad> palette(256);
    for (auto& q : palette) q = {next(), next(), next(), 0};
    bmp.SetPalette(palette);
    for (int y = 0; y < h; ++y)
      for (std::size_t i = 0; i < bmp.RowBytes(); ++i) bmp.ScanLine(y)[i] = next();
    platform::Raster raster_one, bitmap_one;
    {
      const platform::WorkerThreadsScope one(1);
      raster_one = ReduceRaster(src, 98);
      bitmap_one = ReduceBitmap(bmp, 98);
    }
    for (const int threads : {2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const platform::WorkerThreadsScope scope(threads, platform::SmallWork::kShared);
      // Whether a pool thread comes in time to take a band depends on the machine's load:
      // the reductions are run again until one of them was shared out.
      bool shared = false;
      for (int attempt = 0; attempt < 20 && !shared; ++attempt) {
        platform::MarkEngineThreads();
        ASSERT_EQ(ReduceRaster(src, 98).bgra, raster_one.bgra);
        ASSERT_EQ(ReduceBitmap(bmp, 98).bgra, bitmap_one.bgra);
        shared = platform::EngineThreadsSinceMark() > 1;
      }
      EXPECT_TRUE(shared) << "the reduction was never shared out";
    }
  }
}

// Paletted rows are read through their table; the canvas's own pixel read beside it, with
// a table shorter than the format can index (the indexes past it read black).
TEST(ReduceBitmap, PalettedRowsAsTheCanvasReadsThem) {
  std::uint32_t state = 99;
  for (const auto pf :
       {platform::TPixelFormat::pf1bit, platform::TPixelFormat::pf4bit, platform::TPixelFormat::pf8bit}) {
    for (const int w : {130, 7}) {
      SCOPED_TRACE(std::to_string(int(pf)) + " width " + std::to_string(w));
      platform::TBitmap bmp(w, 9, pf);
      std::vector<platform::TRGBQuad> palette(pf == platform::TPixelFormat::pf1bit ? 1 : 11);
      for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {std::uint8_t(i * 20), std::uint8_t(255 - i * 7), std::uint8_t(i * 3 + 1), 0};
      bmp.SetPalette(palette);
      for (int y = 0; y < 9; ++y)
        for (std::size_t i = 0; i < bmp.RowBytes(); ++i)
          bmp.ScanLine(y)[i] = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
      platform::Raster plain{w, 9, {}};
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < w; ++x) {
          const platform::TColor c = bmp.GetPixel(x, y);
          plain.bgra.insert(plain.bgra.end(),
                            {std::uint8_t(platform::GetBValue(c)), std::uint8_t(platform::GetGValue(c)),
                             std::uint8_t(platform::GetRValue(c)), 255});
        }
      EXPECT_EQ(ReduceBitmap(bmp, 98).bgra, ReduceRaster(plain, 98).bgra);
    }
  }
}

// The memory a load is admitted with is what the picture's codec tells from its header:
// the picture as decoded and the decoder's buffers, never the file's size alone; the most
// a file may cost when its header lies past the probe's head; nothing for a file the
// loader refuses unread.
TEST_F(ThumbnailTest, DecodeCostFromTheCodecsProbes) {
  const platform::WorkerThreadsScope scope(4);  // the reduction's rows are a few per thread
  platform::TBitmap pal = Gradient(120, 10);
  pal.SetPixelFormat(platform::TPixelFormat::pf8bit);
  pics::WriteBytes(At("p8.bmp"), platform::WriteBmp(pal));
  pics::WriteBmp(At("rgb.bmp"), Gradient(101, 50));
  pics::WriteBytes(At("rle.bmp"), pics::Rle8BmpEndingAtOnce(16384, 16384));
  pics::WriteBytes(At("huge.bmp"), pics::Rle8BmpEndingAtOnce(16385, 16384));  // refused unread
  pics::WriteJpeg(At("base.jpg"), Gradient(800, 600));
  pics::WriteBytes(At("prog.Jpg"), pics::ProgressiveJpegCutShort(16384, 16384));
  pics::WriteBytes(At("progJpg"), pics::ProgressiveJpegCutShort(16384, 16384));  // no extension
  pics::WriteBytes(At("fill.jpg"), pics::ProgressiveJpegWithFill(16384, 16384, 10000));
  // A comment segment of 300,000 bytes before the frame header: past the probe's head.
  std::vector<std::uint8_t> deep = pics::ProgressiveJpegCutShort(16384, 16384);
  std::vector<std::uint8_t> comments;
  for (int i = 0; i < 5; ++i) {
    comments.insert(comments.end(), {0xFF, 0xFE, 0xEA, 0x60});
    comments.resize(comments.size() + 60000 - 2, ' ');
  }
  deep.insert(deep.begin() + 2, comments.begin(), comments.end());
  pics::WriteBytes(At("deep.jpg"), deep);
  pics::WriteBytes(At("frame.emf"), pics::EmfBytes(16384, 16384));
  pics::WriteBytes(At("brushes.emf"), pics::EmfWithPatternBrushes(4, 4096));
  pics::WriteIcon(At("i.ico"), 32, 0x00FF00);
  pics::WriteBytes(At("notes.txt"), {'x'});
  fs::create_symlink("/proc/self/pagemap", At("k.jpg"));
  const std::uint64_t MiB = 1 << 20;
  // 16384 × 16384 at 4:2:0: 2048 × 2048 luma blocks and 1024 × 1024 of each chroma, 128
  // bytes each, plus the 2048 × 2048 picture at 1/8.
  const std::uint64_t progressive = (std::uint64_t(2048) * 2048 + 2 * 1024 * 1024) * 128 + 2048 * 2048 * 3;
  const struct {
    const char* name;
    std::uint64_t least, most;  // beside the file's own bytes (a JPEG's file is read whole)
  } cases[] = {
      {"p8.bmp", 120 * 10, MiB},
      {"rgb.bmp", 304 * 50, MiB},
      {"rle.bmp", std::uint64_t(16384) * 16384, std::uint64_t(16384) * 16384 + MiB},
      {"huge.bmp", 0, 64 << 10},
      {"base.jpg", 200 * 150 * 3, 4 * MiB},  // at 2/8, the smallest scale that keeps 98 of its 600 rows
      {"prog.Jpg", progressive, progressive + 8 * MiB},
      {"progJpg", progressive, progressive + 8 * MiB},   // the JPEG way, whatever the extension
      {"fill.jpg", progressive, progressive + 8 * MiB},  // the fill bytes skipped, not counted
      {"deep.jpg", platform::kMaxDecodeBytes, platform::kMaxDecodeBytes},
      {"frame.emf", 98 * 98 * 4, MiB},  // drawn at the thumbnail size, whatever its frame says
      // Four brush pictures kept, and the decoder's own rows beside the one being decoded.
      {"brushes.emf", std::uint64_t(4) * 4096 * 4096 * 4, std::uint64_t(6) * 4096 * 4096 * 4},
      {"i.ico", 32 * 32 * 4 * 2, MiB},  // decoded, then rendered for the reduction
      {"notes.txt", 0, 0},              // an extension the loader refuses unread
      {"missing.bmp", 0, 0},
      {"k.jpg", 0, 0},  // made up by the kernel as it is read: refused unread
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    const std::uintmax_t file = fs::is_regular_file(At(c.name), ec) ? fs::file_size(At(c.name), ec) : 0;
    const std::uint64_t bytes = c.most == c.least ? 0 : std::uint64_t(file);
    const std::uint64_t cost = DecodeCost(At(c.name));
    EXPECT_GE(cost, c.least + (std::string(c.name).ends_with(".bmp") ? 0 : bytes));
    EXPECT_LE(cost, c.most + bytes);
  }
}

TEST_F(ThumbnailTest, PipelineKeepsListOrderAndStopsAtTheFirstFailure) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    const std::string p = At("p" + std::to_string(i) + ".bmp");
    pics::WriteBmp(p, Gradient(1 + i, 2, i));
    paths.push_back(p);
  }
  paths[25] = At("missing.bmp");
  for (unsigned workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    ThumbnailPipeline pipeline(paths, workers, 2, 1 << 20);
    for (int i = 0; i < 25; ++i) {
      const ThumbnailData t = pipeline.TakeNext();
      ASSERT_EQ(t.width, 1 + i);
      ASSERT_EQ(t.pixels.bgra[0], std::uint8_t(i));  // blue of the first pixel
    }
    EXPECT_THROW(pipeline.TakeNext(), platform::Error);
    // Destroyed with work still queued: the workers stop and are joined.
  }
}

}  // namespace
}  // namespace browser
