/*
 * Checks the picture holder, the choice of codec by extension, the probe and the conversion to a
 * bitmap against small files made in memory. The builders write BMP, ICO, WMF, EMF and JPEG bytes
 * of a chosen size, so expected widths, heights and pixels follow from their arguments. Tests
 * without files feed those bytes straight to a graphic; the fixture's tests write them to a
 * temporary folder and pass the path on. Several file tests load first and then probe the same
 * names, so the files must be written before the probing loop runs.
 */
#include "platform/picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/icon.h"
#include "platform/jpeg.h"
#include "platform/metafile.h"
#include "platform/testing/jpeg_writer.h"
#include "platform/testing/picture_files.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

/// 24-bit BMP, bottom-up, pixel (x, y) = RGB(x·50, y·50, 7).
Bytes Bmp24(int w, int h) {
  // Rows are padded to a multiple of 4 bytes: for w = 5, 15 bytes of pixels become a stride of 16.
  const std::uint32_t stride = std::uint32_t((w * 3 + 3) / 4 * 4);
  Bytes b = {'B', 'M'};
  // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header.
  PutLe32(b, 54 + stride * std::uint32_t(h));
  PutLe32(b, 0);
  PutLe32(b, 54);
  PutLe32(b, 40);
  PutLe32(b, std::uint32_t(w));
  PutLe32(b, std::uint32_t(h));
  PutLe16(b, 1);
  PutLe16(b, 24);
  // These 24 zero bytes complete the 40-byte info header, whose fields so far take 16.
  for (int i = 0; i < 6; ++i) PutLe32(b, 0);
  for (int y = h - 1; y >= 0; --y) {
    // Bytes go in the order blue, green, red. The narrowing wraps from coordinate 6 on: 6 · 50 =
    // 300 is stored as 44.
    for (int x = 0; x < w; ++x) b.insert(b.end(), {7, std::uint8_t(y * 50), std::uint8_t(x * 50)});
    for (std::uint32_t i = std::uint32_t(w) * 3; i < stride; ++i) b.push_back(0);
  }
  return b;
}

/// A one-entry ICO holding a w × h 24-bit image and an all-clear mask.
Bytes Ico24(int w, int h) {
  Bytes e;
  PutLe32(e, 40);
  PutLe32(e, std::uint32_t(w));
  // An icon's header counts the colour rows and the mask rows together, hence twice the height.
  PutLe32(e, std::uint32_t(2 * h));
  PutLe16(e, 1);
  PutLe16(e, 24);
  for (int i = 0; i < 6; ++i) PutLe32(e, 0);
  // Colour and mask rows are each padded to 32 bits. For 5 × 5 that is 16 · 5 = 80 bytes of colour
  // and 4 · 5 = 20 of mask, so the entry grows from 40 to 140 bytes.
  e.resize(e.size() + std::size_t((w * 24 + 31) / 32 * 4 * h) + std::size_t((w + 31) / 32 * 4 * h), 0x40);
  Bytes b;
  PutLe16(b, 0);
  PutLe16(b, 1);
  PutLe16(b, 1);
  // The directory keeps each side in one byte, so w and h must stay below 256 to be stored as
  // given.
  b.insert(b.end(), {std::uint8_t(w), std::uint8_t(h), 0, 0});
  PutLe16(b, 1);
  PutLe16(b, 24);
  PutLe32(b, std::uint32_t(e.size()));
  // The image follows the 6-byte file header and the single 16-byte directory entry, thus at
  // offset 22.
  PutLe32(b, 22);
  b.insert(b.end(), e.begin(), e.end());
  return b;
}

/// A placeable WMF of w × h inches/96.
Bytes Wmf(int w, int h) {
  Bytes b;
  PutLe32(b, 0x9AC6CDD7);
  PutLe16(b, 0);
  for (int v : {0, 0, w, h}) PutLe16(b, unsigned(v));
  PutLe16(b, 96);
  PutLe32(b, 0);
  unsigned sum = 0;
  // The checksum is the XOR of the ten 16-bit words written so far, so it must be computed after
  // all of them and before it is appended itself.
  for (std::size_t i = 0; i < 20; i += 2) sum ^= GetLe16(b.data() + i);
  PutLe16(b, sum);
  for (unsigned v : {1u, 9u, 0x300u}) PutLe16(b, v);
  // The size is counted in 16-bit words: 9 for the header and 3 for the end record that closes the
  // file.
  PutLe32(b, 12);
  PutLe16(b, 0);
  PutLe32(b, 3);
  PutLe16(b, 0);
  PutLe32(b, 3);
  PutLe16(b, 0);
  return b;
}

/// An EMF whose frame is w × h at 96 dpi.
Bytes Emf(int w, int h) {
  Bytes b;
  PutLe32(b, 1);
  PutLe32(b, 88);
  // The first four values are the bounds in pixels, with inclusive edges, hence w - 1 and h - 1.
  // The next four are the frame in hundredths of a millimetre: w = 48 gives 48 · 2540 / 96 = 1270,
  // or 12.7 mm.
  for (int v : {0, 0, w - 1, h - 1, 0, 0, w * 2540 / 96, h * 2540 / 96}) PutLe32(b, std::uint32_t(v));
  PutLe32(b, 0x464D4520);
  PutLe32(b, 0x10000);
  PutLe32(b, 88);
  PutLe32(b, 1);
  for (int i = 0; i < 4; ++i) PutLe32(b, 0);
  // The reference device in pixels, then in millimetres. 508 mm is 20 inches, so 1920 pixels make
  // 96 dpi, the same resolution the frame is computed with.
  for (int v : {1920, 1080, 508, 286}) PutLe32(b, std::uint32_t(v));
  return b;
}

/// A colour JPEG of w × h (libjpeg's compressor; valid input, default error handling).
Bytes Jpeg(int w, int h) {
  // Red rises with x and green with y while blue stays at 90, so the image is not one flat colour.
  // For w = 9 the last column's red is 8 · 255 / 9 = 226.
  return test_support::EncodeJpeg(w, h, 3, [w, h](int y, std::uint8_t* row) {
    for (int x = 0; x < w; ++x) {
      row[std::size_t(x) * 3] = std::uint8_t(x * 255 / w);
      row[std::size_t(x) * 3 + 1] = std::uint8_t(unsigned(y) * 255 / unsigned(h));
      row[std::size_t(x) * 3 + 2] = 90;
    }
  });
}

class PictureFiles : public ::testing::Test {
 protected:
  // Returns the full path so that a call can be nested in LoadFromFile; the bare name serves again
  // later through dir_.
  fs::path Write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    test_support::WriteBytes(p, bytes);
    return p;
  }
  test_support::TempDir dir_{"picture_test"};
};

TEST(Picture, EmptyPictureAndTheBitmapAccessor) {
  TPicture pic;
  EXPECT_EQ(pic.Graphic(), nullptr);
  EXPECT_EQ(pic.Width(), 0);
  EXPECT_EQ(pic.Height(), 0);
  EXPECT_TRUE(pic.Empty());
  // The accessor never yields nothing: it installs an empty bitmap.
  TBitmap& bmp = pic.Bitmap();
  ASSERT_NE(pic.Graphic(), nullptr);
  EXPECT_EQ(pic.Graphic()->Kind(), GraphicKind::Bitmap);
  EXPECT_EQ(bmp.Width(), 0);
  // It is the picture's own bitmap: changes show through the picture.
  bmp.SetSize(4, 3);
  EXPECT_EQ(pic.Width(), 4);
  // The second call finds a bitmap already in place and must return that same object, not a fresh
  // one.
  EXPECT_EQ(&pic.Bitmap(), &bmp);
}

TEST(Picture, BitmapAccessorReplacesOtherGraphics) {
  auto icon = std::make_unique<TIcon>();
  icon->LoadFromBytes(Ico24(5, 5));
  auto meta = std::make_unique<TMetafile>();
  meta->LoadFromBytes(Wmf(30, 20));
  auto jpeg = std::make_unique<TJPEGImage>();
  jpeg->LoadFromBytes(Jpeg(8, 8));
  // Filled by push_back because an initializer list would have to copy its elements, which
  // unique_ptr forbids.
  std::vector<std::unique_ptr<TGraphic>> graphics;
  graphics.push_back(std::move(icon));
  graphics.push_back(std::move(meta));
  graphics.push_back(std::move(jpeg));
  for (auto& g : graphics) {
    // The kind is read here because the move below leaves g null.
    SCOPED_TRACE(int(g->Kind()));
    TPicture pic;
    pic.SetGraphic(std::move(g));
    EXPECT_FALSE(pic.Empty());
    EXPECT_EQ(pic.Bitmap().Width(), 0);
    EXPECT_EQ(pic.Graphic()->Kind(), GraphicKind::Bitmap);
    EXPECT_TRUE(pic.Empty());
  }
}

TEST(Picture, AssignedBitmapsAndCopiesAreIndependent) {
  TBitmap bmp(3, 2, TPixelFormat::pf24bit);
  TPicture pic;
  pic.SetBitmap(bmp);
  bmp.SetPixel(0, 0, clBlack);
  // The write went to the caller's bitmap after the copy was stored, so the picture's pixel keeps
  // its former white.
  EXPECT_EQ(pic.Bitmap().GetPixel(0, 0), clWhite);
  // Copying a picture clones its graphic; a shared one would let the next write show in pic.
  TPicture copy = pic;
  copy.Bitmap().SetPixel(1, 1, clBlack);
  EXPECT_EQ(pic.Bitmap().GetPixel(1, 1), clWhite);
  // An empty bitmap is stored too; it does not empty the picture object itself.
  pic.SetBitmap(TBitmap());
  ASSERT_NE(pic.Graphic(), nullptr);
  EXPECT_EQ(pic.Width(), 0);
}

TEST(Picture, GraphicToBitmap) {
  TBitmap bmp(3, 2, TPixelFormat::pf24bit);
  bmp.SetPixel(2, 1, RGB(1, 2, 3));
  const TBitmap copy = GraphicToBitmap(bmp);
  EXPECT_TRUE(copy.SameColours(bmp));
  EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf24bit);

  TJPEGImage jpeg;
  const Bytes jpg = Jpeg(13, 7);
  jpeg.LoadFromBytes(jpg);
  const TBitmap decoded = GraphicToBitmap(jpeg);
  EXPECT_EQ(decoded.PixelFormat(), TPixelFormat::pf24bit);
  // JPEG is lossy, so the expected pixels come from decoding the same bytes directly rather than
  // from the generator's formula.
  EXPECT_TRUE(decoded.SameColours(DecodeJpeg(jpg)));

  TIcon icon;
  icon.LoadFromBytes(Ico24(2, 2));
  TMetafile meta;
  meta.LoadFromBytes(Wmf(10, 10));
  const struct {
    const TGraphic* g;
    const char* message;
  } refused[] = {{&icon, "Cannot assign a TIcon to a TBitmap"}, {&meta, "Cannot assign a TMetafile to a TBitmap"}};
  for (const auto& r : refused) {
    try {
      GraphicToBitmap(*r.g);
      // Reports a call that returns without throwing. An exception of another type passes the
      // handler and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

TEST_F(PictureFiles, LoadFromFileChoosesTheClassByExtensionInAnyCase) {
  // Unequal sides such as 5 × 3 and 3 × 11 would reveal a swapped width and height.
  const struct {
    const char* name;
    Bytes bytes;
    GraphicKind kind;
    int width, height;
  } files[] = {
      {"a.bmp", Bmp24(5, 3), GraphicKind::Bitmap, 5, 3},
      {"b.BMP", Bmp24(2, 7), GraphicKind::Bitmap, 2, 7},
      {".bmp", Bmp24(1, 1), GraphicKind::Bitmap, 1, 1},
      {"c.Ico", Ico24(6, 4), GraphicKind::Icon, 6, 4},
      {"d.WMF", Wmf(30, 20), GraphicKind::Metafile, 30, 20},
      {"e.emf", Emf(48, 24), GraphicKind::Metafile, 48, 24},
      {"f.jpg", Jpeg(9, 4), GraphicKind::Jpeg, 9, 4},
      {"g.JPEG", Jpeg(3, 11), GraphicKind::Jpeg, 3, 11},
      {"h.JpG", Jpeg(16, 16), GraphicKind::Jpeg, 16, 16},
      {"some.dir.name.jpeg", Jpeg(2, 2), GraphicKind::Jpeg, 2, 2},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    TPicture pic;
    pic.LoadFromFile(Write(f.name, f.bytes));
    // Fatal on purpose, since the next line dereferences the pointer.
    ASSERT_NE(pic.Graphic(), nullptr);
    EXPECT_EQ(pic.Graphic()->Kind(), f.kind);
    EXPECT_EQ(pic.Width(), f.width);
    EXPECT_EQ(pic.Height(), f.height);
    // The probe asks the codec the loader chooses, by the same rule.
    const PictureProbe probe = ProbePictureFile(dir_ / f.name);
    EXPECT_EQ(probe.verdict, DecodeProbe::Verdict::Decodes);
    EXPECT_EQ(probe.kind, f.kind);
    EXPECT_EQ(probe.width, f.width);
    EXPECT_EQ(probe.height, f.height);
    EXPECT_GT(probe.memory_bytes, 0u);
  }
  // The program's own rule may send any path the JPEG way.
  Write("jpeg.bmp", Jpeg(9, 4));
  // One file, two answers: its JPEG bytes decode when the option overrides the extension, and are
  // refused below when ".bmp" sends them to the BMP probe.
  const PictureProbe as_jpeg = ProbePictureFile(dir_ / "jpeg.bmp", {.as_jpeg = true});
  EXPECT_EQ(as_jpeg.verdict, DecodeProbe::Verdict::Decodes);
  EXPECT_EQ(as_jpeg.kind, GraphicKind::Jpeg);
  EXPECT_EQ(as_jpeg.width, 9);
  EXPECT_EQ(ProbePictureFile(dir_ / "jpeg.bmp").verdict, DecodeProbe::Verdict::Refused);
  // The bitmap arrives with its pixels; row 0 is the top.
  TPicture pic;
  pic.LoadFromFile(Write("p.bmp", Bmp24(3, 2)));
  // By the generator's formula pixel (2, 1) is (2 · 50, 1 · 50, 7). Reading the rows in file order
  // would give green 0 here instead.
  EXPECT_EQ(pic.Bitmap().GetPixel(2, 1), RGB(100, 50, 7));
  EXPECT_EQ(pic.Bitmap().GetPixel(0, 0), RGB(0, 0, 7));
}

TEST_F(PictureFiles, UnknownExtensionsAreRefusedAndThePictureKept) {
  // The content is a valid BMP, so a refusal can stem only from the name.
  const Bytes bmp = Bmp24(4, 4);
  const struct {
    const char* name;
    const char* named;  // what the message must name
  } files[] = {{"x.png", "(.png)"},     {"x.GIF", "(.GIF)"},           {"x.jpe", "(.jpe)"},
               {"x.bmp.txt", "(.txt)"}, {"xJpg", "\"xJpg\" has none"}, {"trailing.", "(.)"}};
  TPicture pic;
  pic.LoadFromFile(Write("keep.bmp", Bmp24(2, 2)));
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    try {
      pic.LoadFromFile(Write(f.name, bmp));
      ADD_FAILURE() << "no error";
    } catch (const UnknownExtensionError& e) {
      const std::string msg = e.what();
      // A search from the end limited to position 0 finds the text only at the very start of the
      // message.
      EXPECT_EQ(msg.rfind("Unknown picture file extension", 0), 0u) << msg;
      EXPECT_NE(msg.find(f.named), std::string::npos) << msg;
    }
    // The kept picture is 2 wide and the refused files are 4 wide, so a wrongly replaced graphic
    // would show.
    EXPECT_EQ(pic.Width(), 2);
  }
  // The extension is judged before the file is touched.
  EXPECT_THROW(pic.LoadFromFile(dir_ / "missing.png"), UnknownExtensionError);
  // The probe refuses them as the loader does, at no cost.
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const PictureProbe probe = ProbePictureFile(dir_ / f.name);
    EXPECT_EQ(probe.verdict, DecodeProbe::Verdict::Refused);
    EXPECT_EQ(probe.memory_bytes, 0u);
  }
}

TEST_F(PictureFiles, FailedLoadsRaiseTheLoadersErrorAndKeepThePicture) {
  TPicture pic;
  pic.LoadFromFile(Write("keep.bmp", Bmp24(2, 2)));
  EXPECT_THROW(pic.LoadFromFile(dir_ / "missing.bmp"), FileOpenError);
  EXPECT_THROW(pic.LoadFromFile(Write("bad.jpg", {1, 2, 3})), JpegError);
  EXPECT_THROW(pic.LoadFromFile(Write("bad.ico", {0, 0, 2, 0})), InvalidGraphicError);
  // Here and in the next line the content is valid for another format: the extension alone selects
  // the loader, which then rejects the foreign bytes.
  EXPECT_THROW(pic.LoadFromFile(Write("bad.emf", Bmp24(1, 1))), InvalidGraphicError);
  EXPECT_THROW(pic.LoadFromFile(Write("bad.bmp", Jpeg(2, 2))), InvalidGraphicError);
  // The probes refuse what the loaders refuse; a file that cannot be opened costs nothing.
  for (const char* name : {"bad.jpg", "bad.ico", "bad.emf", "bad.bmp"}) {
    SCOPED_TRACE(name);
    // Relies on the files written by the failed loads above.
    EXPECT_EQ(ProbePictureFile(dir_ / name).verdict, DecodeProbe::Verdict::Refused);
  }
  const PictureProbe missing = ProbePictureFile(dir_ / "missing.bmp");
  EXPECT_EQ(missing.verdict, DecodeProbe::Verdict::Refused);
  EXPECT_EQ(missing.memory_bytes, 0u);
  // After all the failures the picture must still hold the first bitmap, 2 wide.
  ASSERT_NE(pic.Graphic(), nullptr);
  EXPECT_EQ(pic.Graphic()->Kind(), GraphicKind::Bitmap);
  EXPECT_EQ(pic.Width(), 2);
}

}  // namespace
}  // namespace platform
