#include "platform/metafile.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/limits.h"
#include "platform/testing/child_process.h"
#include "platform/testing/metafile_builder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test_support::Emf;
using test_support::EmfBuilder;
using test_support::Wmf;
using test_support::WmfBuilder;

const fs::path kMetafileDir = fs::path(PICTURESUITE_TESTDATA) / "metafile";

/// A placeable WMF of no records.
Bytes Wmf0(int left, int top, int right, int bottom, unsigned inch) {
  return WmfBuilder().Finish(left, top, right, bottom, inch);
}

/// An EMF of no records with this frame (0.01 mm) and these bounds (device pixels).
Bytes Emf0(const int bounds[4], const int frame[4]) {
  return EmfBuilder().Bounds(bounds[0], bounds[1], bounds[2], bounds[3]).Finish(frame[0], frame[1], frame[2], frame[3]);
}

/// The checksum of a placeable header made right again after a change.
void FixChecksum(Bytes& b) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 20; i += 2) sum ^= GetLe16(&b[i]);
  StoreLe16(&b[20], sum);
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
    m.LoadFromBytes(Wmf0(c.left, c.top, c.right, c.bottom, c.inch));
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
  m.LoadFromBytes(Emf0(bounds, frame));
  EXPECT_TRUE(m.Enhanced());
  EXPECT_EQ(m.Width(), 110);  // 28.99 mm at 96 dpi
  EXPECT_EQ(m.Height(), 110);
  m.LoadFromBytes(Emf0(bounds, frame2));
  EXPECT_EQ(m.Width(), 96);
  EXPECT_EQ(m.Height(), 48);
  m.LoadFromBytes(Emf0(bounds, no_frame));
  EXPECT_EQ(m.Width(), 1626);  // inclusive bounds
  EXPECT_EQ(m.Height(), 1626);
}

/// The WMF header and records of `w` without the placeable header before them.
Bytes PlainWmf(const WmfBuilder& w) {
  const Bytes placeable = w.Finish(0, 0, 1, 1, 96);
  return Bytes(placeable.begin() + 22, placeable.end());
}

TEST(Metafile, PlainWmfSizeFromItsFirstWindowOrWhatItDraws) {
  // SETWINDOWORG and SETWINDOWEXT are y, x; RECTANGLE bottom, right, top, left.
  using Records = std::function<void(WmfBuilder&)>;
  const struct {
    const char* name;
    Records records;
    int width, height;
  } cases[] = {
      {"its window, one unit a pixel",
       [](WmfBuilder& w) {
         w.Record(Wmf::SetWindowOrg, {-20, -10});
         w.Record(Wmf::SetWindowExt, {150, 300});
         w.Record(Wmf::Rectangle, {10, 10, 0, 0});
       },
       300, 150},
      {"the last window before the drawing, in MM_ANISOTROPIC",
       [](WmfBuilder& w) {
         w.Record(Wmf::SetMapMode, {8});
         w.Record(Wmf::SetWindowExt, {1, 1});
         w.Record(Wmf::SetWindowExt, {40, 70});
         w.Record(Wmf::Rectangle, {500, 500, 0, 0});
         w.Record(Wmf::SetWindowExt, {900, 900});  // after the drawing began
       },
       70, 40},
      {"no window: the extent of what is drawn",
       [](WmfBuilder& w) {
         w.Record(Wmf::Rectangle, {60, 50, 10, 20});
         w.Record(Wmf::Polyline, {2, -30, 10, 5, 40});  // (-30, 10) to (5, 40)
       },
       80, 50},
      {"a window that only follows the drawing: the extent",
       [](WmfBuilder& w) {
         w.Record(Wmf::Rectangle, {25, 20, 0, 0});
         w.Record(Wmf::SetWindowExt, {900, 900});
       },
       20, 25},
      {"MM_HIMETRIC: the extent in 0.01 mm, the window ignored",
       [](WmfBuilder& w) {
         w.Record(Wmf::SetMapMode, {3});
         w.Record(Wmf::SetWindowExt, {10, 10});
         w.Record(Wmf::Rectangle, {-1270, 2540, 0, 0});
       },
       96, 48},
      {"MM_TWIPS",
       [](WmfBuilder& w) {
         w.Record(Wmf::SetMapMode, {6});
         w.Record(Wmf::Ellipse, {0, 1440, 720, 0});
       },
       96, 48},
      {"nothing drawn: an empty picture", [](WmfBuilder& w) { w.Record(Wmf::SetBkMode, {1}); }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder w;
    c.records(w);
    const Bytes bytes = PlainWmf(w);
    TMetafile m;
    m.LoadFromBytes(bytes);
    EXPECT_FALSE(m.Enhanced());
    EXPECT_EQ(m.Width(), c.width);
    EXPECT_EQ(m.Height(), c.height);
    // The probe reads the same frame.
    const DecodeProbe p = ProbeMetafile(bytes, bytes.size(), 98, 98);
    EXPECT_EQ(p.verdict, DecodeProbe::Verdict::Decodes);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
}

TEST(MetafileProbe, APlainWmfFramedPastTheHeadIsUnknown) {
  WmfBuilder w;
  w.Record(Wmf::SetBkMode, {1}).Repeat(100);
  w.Record(Wmf::Rectangle, {10, 10, 0, 0});
  const Bytes bytes = PlainWmf(w);
  // Its first drawing record past the head: neither its window nor its extent is known.
  EXPECT_EQ(ProbeMetafile(std::span(bytes).first(200), bytes.size(), 98, 98).verdict, DecodeProbe::Verdict::Unknown);
  EXPECT_EQ(ProbeMetafile(bytes, bytes.size(), 98, 98).width, 10);
}

TEST(Metafile, RenderIsAWhiteSurfaceOfTheSize) {
  TMetafile m;
  EXPECT_TRUE(m.Render().bgra.empty());
  m.LoadFromBytes(Wmf0(0, 0, 30, 20, 96));
  const Raster r = m.Render();
  EXPECT_EQ(r.width, 30);
  EXPECT_EQ(r.height, 20);
  ASSERT_EQ(r.bgra.size(), 30u * 20u * 4u);
  for (std::uint8_t v : r.bgra) ASSERT_EQ(v, 255);
  const auto copy = m.Clone();
  EXPECT_EQ(copy->Width(), 30);
  // A huge drawing reports its size but cannot be shown at full size.
  m.LoadFromBytes(Wmf0(-32768, -32768, 32767, 32767, 1));
  EXPECT_GT(m.Width(), 1000000);
  EXPECT_THROW(m.Render(), OutOfMemoryError);
}

TEST(Metafile, BadHeadersAreRefusedAndTheOldSizeKept) {
  const Bytes wmf = Wmf0(0, 0, 96, 96, 96);
  auto wmf_with = [&](std::size_t at, unsigned v, bool fix_sum) {
    Bytes b = wmf;
    StoreLe16(&b[at], v);
    if (fix_sum) FixChecksum(b);
    return b;
  };
  const int bounds[4] = {0, 0, 9, 9};
  const int frame[4] = {0, 0, 254, 254};
  const Bytes emf = Emf0(bounds, frame);
  Bytes emf_short = emf;
  emf_short[48] = 87;  // nBytes below the header's size
  Bytes emf_header = emf;
  emf_header[4] = 0xF0;  // header size past nBytes
  emf_header[5] = 0x01;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"plain WMF cut short", Bytes(wmf.begin() + 22, wmf.begin() + 39)},
      {"wrong key", wmf_with(0, 0xCDD8, true)},
      {"wrong checksum", wmf_with(20, 0x1234, false)},
      {"zero units per inch", wmf_with(14, 0, true)},
      {"bad WMF type", wmf_with(22, 7, true)},
      {"bad WMF header size", wmf_with(24, 8, true)},
      {"bad WMF version", wmf_with(26, 0x200, true)},
      {"WMF cut short", Bytes(wmf.begin(), wmf.begin() + 30)},
      {"EMF cut short", Bytes(emf.begin(), emf.begin() + 87)},
      {"EMF length below its header's", emf_short},
      {"EMF header size past the end", emf_header},
      {"a BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  TMetafile m;
  m.LoadFromBytes(Wmf0(0, 0, 7, 5, 96));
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
    // The probe reads the same header the same way.
    EXPECT_EQ(ProbeMetafile(c.bytes, c.bytes.size(), 98, 98).verdict, DecodeProbe::Verdict::Refused);
  }
}

// ---------------------------------------------------------------------------------------
// The probe: what drawing a metafile takes, from its head.
// ---------------------------------------------------------------------------------------

/// A 1-bit DIB of `width` × `height` pixels (both colours red) with only its first row of
/// pixels: a few hundred bytes that decode to width × height × 4 bytes.
Bytes SparseDib(std::uint32_t width, std::uint32_t height) {
  Bytes d;
  for (std::uint32_t v : {40u, width, height}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 1);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) PutLe32(d, v);
  for (int i = 0; i < 2; ++i) PutLe32(d, 0x00FF0000);
  d.resize(d.size() + (width + 31) / 32 * 4, 0);
  return d;
}

/// CREATEDIBPATTERNBRUSHPT into slot `index`: index, usage, the DIB's offsets and sizes.
void EmfPatternBrush(EmfBuilder& e, std::uint32_t index, const Bytes& dib) {
  Bytes body;
  const std::uint32_t info = 40 + 8;  // header and colour table
  for (std::uint32_t v : {index, 0u, 32u, info, 32u + info, std::uint32_t(dib.size()) - info}) PutLe32(body, v);
  body.insert(body.end(), dib.begin(), dib.end());
  e.Raw(Emf::CreateDibPatternBrushPt, body);
}

constexpr std::uint64_t kBrushBytes = std::uint64_t(4096) * 4096 * 4;  // one 4096 × 4096 pattern

TEST(MetafileProbe, HeadersAndSurfaces) {
  const Bytes wmf = Wmf0(0, 0, 192, 96, 96);
  const int bounds[4] = {0, 0, 9, 9};
  const int frame[4] = {0, 0, 2540, 1270};
  const Bytes emf = Emf0(bounds, frame);
  const std::int64_t side = std::int64_t(1) << 13;  // 8192 × 8192 is the surface cap
  EXPECT_EQ(side * side, kMaxMetafileSurfacePixels) << "the surfaces below are made for this cap";
  const struct {
    const char* name;
    Bytes bytes;
    std::size_t head;    // bytes of it given
    std::uint64_t size;  // the file's size
    int width, height;   // the surface
    DecodeProbe::Verdict verdict;
    int natural_w, natural_h;
  } cases[] = {
      {"WMF", wmf, wmf.size(), wmf.size(), 98, 98, DecodeProbe::Verdict::Decodes, 192, 96},
      {"EMF", emf, emf.size(), emf.size(), 98, 98, DecodeProbe::Verdict::Decodes, 96, 48},
      {"EMF, head of its header only", emf, 88, emf.size(), 98, 98, DecodeProbe::Verdict::Decodes, 96, 48},
      {"a head too short for the header", emf, 40, emf.size(), 98, 98, DecodeProbe::Verdict::Unknown, 0, 0},
      {"an EMF longer than its file: the records it holds", emf, emf.size(), emf.size() - 1, 98, 98,
       DecodeProbe::Verdict::Decodes, 96, 48},
      {"the surface at the cap", wmf, wmf.size(), wmf.size(), int(side), int(side), DecodeProbe::Verdict::Decodes, 192,
       96},
      {"the surface one row past it", wmf, wmf.size(), wmf.size(), int(side), int(side) + 1,
       DecodeProbe::Verdict::Refused, 0, 0},
      {"a file past the bytes read whole", wmf, wmf.size(), kMaxFileBytes + 1, 98, 98, DecodeProbe::Verdict::Refused, 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeProbe p =
        ProbeMetafile(std::span(c.bytes).first(std::min(c.head, c.bytes.size())), c.size, c.width, c.height);
    EXPECT_EQ(p.verdict, c.verdict);
    EXPECT_EQ(p.width, c.natural_w);
    EXPECT_EQ(p.height, c.natural_h);
    if (c.verdict == DecodeProbe::Verdict::Decodes) {
      // The surface, the raster copied from it and the file; for records past the head,
      // the bitmaps that the whole work budget lets be decoded.
      const std::uint64_t unread =
          c.head < c.size ? std::uint64_t(kMaxMetafilePixelWork / 2) * 4 + std::uint64_t(kMaxMetafileBitmapPixels) * 4
                          : 0;
      EXPECT_EQ(p.memory_bytes, std::uint64_t(c.width) * std::uint64_t(c.height) * 8 + c.size + unread);
    }
  }
}

TEST(MetafileProbe, PatternBrushesAreCountedAsTheTableHoldsThem) {
  const Bytes dib = SparseDib(4096, 4096);
  const std::uint64_t surface = 98 * 98 * 8;
  const struct {
    const char* name;
    std::function<void(EmfBuilder&)> records;
    std::uint64_t bitmaps;  // what the brushes take at once, one being decoded twice its image
  } cases[] = {
      {"four brushes in four slots",
       [&](EmfBuilder& e) {
         for (std::uint32_t i = 1; i <= 4; ++i) EmfPatternBrush(e, i, dib);
       },
       5 * kBrushBytes},
      {"a fifth is past the work budget and never decoded",
       [&](EmfBuilder& e) {
         for (std::uint32_t i = 1; i <= 5; ++i) EmfPatternBrush(e, i, dib);
       },
       5 * kBrushBytes},
      {"after a smaller brush, the fourth would pass the work budget and is never decoded",
       [&](EmfBuilder& e) {
         EmfPatternBrush(e, 1, SparseDib(4096, 2048));
         for (std::uint32_t i = 2; i <= 5; ++i) EmfPatternBrush(e, i, dib);
       },
       kBrushBytes / 2 + 4 * kBrushBytes},
      {"each deleted before the next: one at a time",
       [&](EmfBuilder& e) {
         for (int i = 0; i < 3; ++i) {
           EmfPatternBrush(e, 1, dib);
           e.Record(Emf::DeleteObject, {1});
         }
       },
       2 * kBrushBytes},
      {"one slot made again: the new brush is decoded while the old one is held",
       [&](EmfBuilder& e) {
         for (int i = 0; i < 3; ++i) EmfPatternBrush(e, 1, dib);
       },
       3 * kBrushBytes},
      {"selected, then deleted: the state keeps it",
       [&](EmfBuilder& e) {
         EmfPatternBrush(e, 1, dib);
         e.Record(Emf::SelectObject, {1});
         e.Record(Emf::DeleteObject, {1});
         EmfPatternBrush(e, 1, dib);
       },
       3 * kBrushBytes},
      {"a slot past the table holds nothing, but its bitmap is decoded",
       [&](EmfBuilder& e) { EmfPatternBrush(e, 100, dib); }, 2 * kBrushBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder e;
    c.records(e);
    const Bytes bytes = e.Finish(0, 0, 10000, 10000);
    const DecodeProbe p = ProbeMetafile(bytes, bytes.size(), 98, 98);
    ASSERT_EQ(p.verdict, DecodeProbe::Verdict::Decodes);
    EXPECT_EQ(p.memory_bytes, bytes.size() + surface + c.bitmaps);
  }
}

TEST(MetafileProbe, RecordsPastTheHeadAreChargedTheRestOfTheBudget) {
  // One brush in the head, the rest of the file unread: whatever the rest of the work
  // budget lets be decoded is charged besides, however small the file says it is.
  const Bytes dib = SparseDib(4096, 4096);
  EmfBuilder e;
  EmfPatternBrush(e, 1, dib);
  for (int i = 0; i < 100; ++i) e.Record(Emf::SetBkMode, {1});
  const Bytes bytes = e.Finish(0, 0, 10000, 10000);
  const std::size_t head = 88 + 32 + dib.size() + 12 * 10;
  const DecodeProbe whole = ProbeMetafile(bytes, bytes.size(), 98, 98);
  const DecodeProbe part = ProbeMetafile(std::span(bytes).first(head), bytes.size(), 98, 98);
  ASSERT_EQ(part.verdict, DecodeProbe::Verdict::Decodes);
  // The rest of the budget, 2^26 - 2^24 pixels, as brushes held at once, the last one
  // being decoded.
  const std::uint64_t rest = (std::uint64_t(kMaxMetafilePixelWork / kMetafileWorkPerBitmapPixel) - 4096 * 4096) * 4;
  EXPECT_EQ(whole.memory_bytes, bytes.size() + 98 * 98 * 8 + 2 * kBrushBytes);
  EXPECT_EQ(part.memory_bytes, bytes.size() + 98 * 98 * 8 + 2 * kBrushBytes + rest + kBrushBytes);
}

TEST(MetafileProbe, WmfObjectsTakeTheLowestFreeSlot) {
  // Every WMF object takes the lowest free slot, so which brush a DELETEOBJECT lets go
  // depends on every create before it. "P" a pen, "B" a pattern brush (2^23 pixels, `brush`
  // bytes), "-n" deletes slot n; a brush being decoded counts twice.
  Bytes packed = {5, 0, 0, 0};  // style BS_DIBPATTERNPT, DIB_RGB_COLORS
  const Bytes dib = SparseDib(4096, 2048);
  packed.insert(packed.end(), dib.begin(), dib.end());
  const std::uint64_t brush = std::uint64_t(4096) * 2048 * 4;
  const struct {
    const char* records;
    unsigned slots;
    std::uint64_t bitmaps;
  } cases[] = {
      {"P B -0 B B", 3, 4 * brush},       // slots 1, 0, 2: two held while the third decodes
      {"P B -0 B -1 B", 3, 3 * brush},    // the third takes slot 1 again
      {"P B -0 B -0 B B", 2, 4 * brush},  // 1, 0, freed, 0 again; the last finds no slot
      {"B -0 B -0 B", 1, 2 * brush},      // one slot, freed each time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    WmfBuilder w;
    std::istringstream ops(c.records);
    for (std::string op; ops >> op;) {
      if (op == "P") w.Record(Wmf::CreatePenIndirect, {0, 1, 0, 0, 0});
      if (op == "B") w.Raw(Wmf::DibCreatePatternBrush, packed);
      if (op[0] == '-') w.Record(Wmf::DeleteObject, {std::stoi(op.substr(1))});
    }
    const Bytes bytes = w.Finish(0, 0, 100, 100, 96, c.slots);
    const DecodeProbe p = ProbeMetafile(bytes, bytes.size(), 98, 98);
    ASSERT_EQ(p.verdict, DecodeProbe::Verdict::Decodes);
    EXPECT_EQ(p.memory_bytes - bytes.size() - 98 * 98 * 8, c.bitmaps);
  }
}

TEST(MetafileProbe, TheDrawingTakesNoMoreThanItsProbeSays) {
  if (!test_support::kMemoryIsMeasurable) GTEST_SKIP() << "the sanitizer's own memory hides the program's";
  // Four 4096 × 4096 pattern brushes in 2.5 KB: a folder of them is costed by what they
  // decode to, not by their size.
  const Bytes dib = SparseDib(4096, 4096);
  EmfBuilder e;
  for (std::uint32_t i = 1; i <= 4; ++i) EmfPatternBrush(e, i, dib);
  const Bytes bytes = e.Finish(0, 0, 10000, 10000);
  ASSERT_LT(bytes.size(), 2600u);
  const DecodeProbe p = ProbeMetafile(bytes, bytes.size(), 98, 98);
  ASSERT_EQ(p.verdict, DecodeProbe::Verdict::Decodes);
  EXPECT_GT(p.memory_bytes, 4 * kBrushBytes);
  const test_support::ChildRun run = test_support::RunInChild([&] {
    TMetafile m;
    m.LoadFromBytes(bytes);
    return m.RenderAt(98, 98).width == 98 ? "" : "not drawn";
  });
  EXPECT_EQ(run.failure, "");
  // Besides the picture's memory the child touches pages of its own (the drawing code, the
  // allocator's): a few megabytes.
  const std::uint64_t own = 16 << 20;
  EXPECT_LE(std::uint64_t(run.peak_growth_bytes), p.memory_bytes + own);
  EXPECT_GT(std::uint64_t(run.peak_growth_bytes), p.memory_bytes / 2);  // and not far above it
}

TEST(Metafile, SampleDrawings) {
  if (!fs::is_directory(kMetafileDir)) GTEST_SKIP() << "no test metafiles at " << kMetafileDir;
  // The same drawing in both forms, 1369/1200 inch and 28.99 mm: a red disc with a black
  // outline. The EMF centres it in its frame; the WMF's records place it 256 of its 1369
  // units right of and below its box, so the box cuts it off at the right and bottom.
  auto colour = [](const Raster& r, int x, int y) {
    const std::uint8_t* p = &r.bgra[(std::size_t(y) * std::size_t(r.width) + std::size_t(x)) * 4];
    return std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
  };
  const std::uint32_t red = 0x0000FF, white = 0xFFFFFF;
  const struct {
    const char* file;
    bool enhanced;
    std::vector<std::array<int, 2>> red_at, white_at;
  } files[] = {
      {"drawing.emf", true, {{55, 55}, {55, 10}}, {{3, 3}, {106, 106}}},
      {"drawing.wmf", false, {{74, 74}, {105, 105}}, {{10, 10}, {20, 105}}},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    TMetafile m;
    m.LoadFromFile(kMetafileDir / f.file);
    EXPECT_EQ(m.Enhanced(), f.enhanced);
    EXPECT_EQ(m.Width(), 110);
    EXPECT_EQ(m.Height(), 110);
    const Raster r = m.Render();
    ASSERT_EQ(r.width, 110);
    for (const auto& [x, y] : f.red_at) EXPECT_EQ(colour(r, x, y), red) << x << "," << y;
    for (const auto& [x, y] : f.white_at) EXPECT_EQ(colour(r, x, y), white) << x << "," << y;
    if (f.enhanced) {
      // The outline: between the white corner and the red inside, a dark pixel on the
      // diagonal.
      int darkest = 255 * 3;
      for (int i = 3; i < 30; ++i) {
        const std::uint32_t c = colour(r, i, i);
        darkest = std::min<int>(darkest, int((c & 0xFF) + ((c >> 8) & 0xFF) + (c >> 16)));
      }
      EXPECT_LT(darkest, 250);
    }
  }
  TMetafile m;
  EXPECT_THROW(m.LoadFromFile(kMetafileDir / "none.wmf"), FileOpenError);
}

}  // namespace
}  // namespace platform
