#include "browser/core/thumbnail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "browser/core/file_list.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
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
