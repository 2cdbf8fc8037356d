#include "platform/metafile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kMetafileDir = fs::path(PICTURESUITE_TESTDATA) / "metafile";

void Put16(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Set16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}

/// Placeable header, META_HEADER and the end-of-file record.
Bytes Wmf(int left, int top, int right, int bottom, unsigned inch) {
  Bytes b;
  Put32(b, 0x9AC6CDD7);
  Put16(b, 0);
  for (int v : {left, top, right, bottom}) Put16(b, unsigned(v) & 0xFFFF);
  Put16(b, inch);
  Put32(b, 0);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 20; i += 2) sum ^= unsigned(b[i] | (b[i + 1] << 8));
  Put16(b, sum);
  Put16(b, 1);      // memory metafile
  Put16(b, 9);      // header words
  Put16(b, 0x300);  // version
  Put32(b, 9 + 3);  // size in words
  Put16(b, 0);
  Put32(b, 3);
  Put16(b, 0);
  Put32(b, 3);  // META_EOF
  Put16(b, 0);
  return b;
}

/// ENHMETAHEADER (88 bytes) and EMR_EOF.
Bytes Emf(const int bounds[4], const int frame[4]) {
  Bytes b;
  Put32(b, 1);
  Put32(b, 88);
  for (int i = 0; i < 4; ++i) Put32(b, std::uint32_t(bounds[i]));
  for (int i = 0; i < 4; ++i) Put32(b, std::uint32_t(frame[i]));
  Put32(b, 0x464D4520);
  Put32(b, 0x10000);
  Put32(b, 88 + 20);  // nBytes
  Put32(b, 2);        // records
  Put16(b, 1);
  Put16(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 1920);
  Put32(b, 1080);
  Put32(b, 508);
  Put32(b, 286);
  Put32(b, 14);  // EMR_EOF
  Put32(b, 20);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 20);
  return b;
}

TEST(Metafile, PlaceableWmfSizeAt96Dpi) {
  const struct {
    int left, top, right, bottom;
    unsigned inch;
    int width, height;
  } cases[] = {
      {0, 0, 1369, 1369, 1200, 110, 110},  // 109.5 → 110
      {10, 20, 110, 70, 96, 100, 50},
      {110, 70, 10, 20, 96, 100, 50},        // a box given right to left
      {0, 0, 1, 3, 192, 1, 2},               // 0.5 and 1.5 round away from zero
      {-500, -500, 500, 500, 1440, 67, 67},  // twips: 1000/15 = 66.67
      {0, 0, 0, 10, 96, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.right - c.left) + " units at " + std::to_string(c.inch));
    TMetafile m;
    m.LoadFromBytes(Wmf(c.left, c.top, c.right, c.bottom, c.inch));
    EXPECT_FALSE(m.Enhanced());
    EXPECT_EQ(m.Kind(), GraphicKind::Metafile);
    EXPECT_EQ(m.Width(), c.width);
    EXPECT_EQ(m.Height(), c.height);
  }
}

TEST(Metafile, EmfSizeFromFrameOrBounds) {
  const int bounds[4] = {-256, -256, 1369, 1369};
  const int frame[4] = {0, 0, 2899, 2899};
  const int frame2[4] = {100, 200, 2640, 1470};  // 25.4 mm × 12.7 mm
  const int no_frame[4] = {0, 0, 0, 0};
  TMetafile m;
  m.LoadFromBytes(Emf(bounds, frame));
  EXPECT_TRUE(m.Enhanced());
  EXPECT_EQ(m.Width(), 110);  // 28.99 mm at 96 dpi
  EXPECT_EQ(m.Height(), 110);
  m.LoadFromBytes(Emf(bounds, frame2));
  EXPECT_EQ(m.Width(), 96);
  EXPECT_EQ(m.Height(), 48);
  m.LoadFromBytes(Emf(bounds, no_frame));
  EXPECT_EQ(m.Width(), 1626);  // inclusive bounds
  EXPECT_EQ(m.Height(), 1626);
}

TEST(Metafile, RenderIsAWhiteSurfaceOfTheSize) {
  TMetafile m;
  EXPECT_TRUE(m.Render().bgra.empty());
  m.LoadFromBytes(Wmf(0, 0, 30, 20, 96));
  const Raster r = m.Render();
  EXPECT_EQ(r.width, 30);
  EXPECT_EQ(r.height, 20);
  ASSERT_EQ(r.bgra.size(), 30u * 20u * 4u);
  for (std::uint8_t v : r.bgra) ASSERT_EQ(v, 255);
  const auto copy = m.Clone();
  EXPECT_EQ(copy->Width(), 30);
  // A huge drawing reports its size but cannot be shown at full size.
  m.LoadFromBytes(Wmf(-32768, -32768, 32767, 32767, 1));
  EXPECT_GT(m.Width(), 1000000);
  EXPECT_THROW(m.Render(), OutOfMemoryError);
}

TEST(Metafile, BadHeadersAreRefusedAndTheOldSizeKept) {
  const Bytes wmf = Wmf(0, 0, 96, 96, 96);
  auto wmf_with = [&](std::size_t at, unsigned v, bool fix_sum) {
    Bytes b = wmf;
    Set16(b, at, v);
    if (fix_sum) {
      unsigned sum = 0;
      for (std::size_t i = 0; i < 20; i += 2) sum ^= unsigned(b[i] | (b[i + 1] << 8));
      Set16(b, 20, sum);
    }
    return b;
  };
  const int bounds[4] = {0, 0, 9, 9};
  const int frame[4] = {0, 0, 254, 254};
  const Bytes emf = Emf(bounds, frame);
  Bytes emf_long = emf;
  emf_long[48] = 0xFF;  // nBytes past the end
  Bytes emf_header = emf;
  emf_header[4] = 0xF0;  // header size past nBytes
  emf_header[5] = 0x01;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"plain WMF without placeable header", Bytes(wmf.begin() + 22, wmf.end())},
      {"wrong key", wmf_with(0, 0xCDD8, true)},
      {"wrong checksum", wmf_with(20, 0x1234, false)},
      {"zero units per inch", wmf_with(14, 0, true)},
      {"bad WMF type", wmf_with(22, 7, true)},
      {"bad WMF header size", wmf_with(24, 8, true)},
      {"bad WMF version", wmf_with(26, 0x200, true)},
      {"WMF cut short", Bytes(wmf.begin(), wmf.begin() + 30)},
      {"EMF cut short", Bytes(emf.begin(), emf.begin() + 87)},
      {"EMF length past the end", emf_long},
      {"EMF header size past the end", emf_header},
      {"a BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  TMetafile m;
  m.LoadFromBytes(Wmf(0, 0, 7, 5, 96));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      m.LoadFromBytes(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const InvalidGraphicError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Metafile is not valid", 0), 0u) << e.what();
    }
    EXPECT_EQ(m.Width(), 7);
    EXPECT_EQ(m.Height(), 5);
    EXPECT_FALSE(m.Enhanced());
  }
}

TEST(Metafile, SampleDrawings) {
  if (!fs::is_directory(kMetafileDir)) GTEST_SKIP() << "no test metafiles at " << kMetafileDir;
  const struct {
    const char* file;
    bool enhanced;
  } files[] = {{"drawing.wmf", false}, {"drawing.emf", true}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    TMetafile m;
    m.LoadFromFile(kMetafileDir / f.file);
    EXPECT_EQ(m.Enhanced(), f.enhanced);
    // The same drawing in both forms: 1369/1200 inch, and 28.99 mm.
    EXPECT_EQ(m.Width(), 110);
    EXPECT_EQ(m.Height(), 110);
  }
  TMetafile m;
  EXPECT_THROW(m.LoadFromFile(kMetafileDir / "none.wmf"), FileOpenError);
}

}  // namespace
}  // namespace platform
