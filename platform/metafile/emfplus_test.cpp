// EMF+ records made in the test, drawn, and checked at points inside and outside each
// shape. Every file is a 100 × 100 device-pixel frame drawn at 100 × 100, so that an EMF+
// device pixel (the default page unit) is one pixel of the raster.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/limits.h"
#include "platform/metafile.h"
#include "platform/metafile/emfplus_player.h"
#include "platform/metafile/player.h"
#include "platform/metafile/text.h"
#include "platform/testing/jpeg_writer.h"
#include "platform/testing/metafile_builder.h"
#include "platform/testing/raster_colours.h"

namespace platform {
namespace {

using test_support::ColourAt;
using test_support::HexColour;

using Bytes = std::vector<std::uint8_t>;
using metafile::EmfPlusObjectType;
using test_support::Emf;
using test_support::EmfBuilder;
using test_support::EmfPlus;
using test_support::EmfPlusRecords;

constexpr std::uint32_t kVersion = 0xDBC01002;
// ARGB colours as EMF+ writes them, and the raster's 0x00BBGGRR of each.
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr std::uint16_t kColorFlag = 0x8000;

std::uint32_t F(float v) { return test_support::FloatBits(v); }

std::uint32_t Rgb(std::uint32_t argb) {
  return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);  // 0x00BBGGRR
}

struct Probe {
  int x, y;
  std::uint32_t argb;
};

// The same within `tolerance` in each channel, for blended drawing (gradients, scaled
// images).
void ExpectNear(const Raster& r, const std::vector<Probe>& probes, int tolerance, const std::string& what = {}) {
  for (const Probe& p : probes) {
    const std::uint32_t got = ColourAt(r, p.x, p.y), want = Rgb(p.argb);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), tolerance)
          << what << " at " << p.x << "," << p.y << ": " << HexColour(got);
  }
}

void ExpectPixels(const Raster& r, const std::vector<Probe>& probes, const std::string& what = {}) {
  for (const Probe& p : probes) {
    ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < r.width && p.y < r.height) << p.x << "," << p.y;
    EXPECT_EQ(HexColour(ColourAt(r, p.x, p.y)), HexColour(Rgb(p.argb))) << what << " at " << p.x << "," << p.y;
  }
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes W(std::initializer_list<std::uint32_t> words) { return EmfPlusRecords::Words(words); }

Bytes SolidBrush(std::uint32_t argb) { return W({kVersion, 0, argb}); }
// A pen `width` world units wide; `flags` and `optional` its optional fields in order.
Bytes SolidPen(float width, std::uint32_t argb, std::uint32_t flags = 0, const Bytes& optional = {}) {
  return Cat(Cat(W({kVersion, 0, flags, 0, F(width)}), optional), SolidBrush(argb));
}
Bytes Rect(float x, float y, float w, float h) { return W({F(x), F(y), F(w), F(h)}); }

// FillRects of one rectangle with a colour.
void FillRect(EmfPlusRecords& p, std::uint32_t argb, float x, float y, float w, float h) {
  p.Raw(EmfPlus::FillRects, kColorFlag, Cat(W({argb, 1}), Rect(x, y, w, h)));
}

// The EMF of `plus` (after an EMF+ header, unless `header` is false) and then `gdi`.
Bytes PlusFile(const EmfPlusRecords& plus, const std::function<void(EmfBuilder&)>& gdi = {}, bool header = true,
               bool dual = false) {
  EmfBuilder e;
  if (header) {
    EmfPlusRecords h;
    h.Header(dual);
    e.Plus(h);
  }
  e.Plus(plus);
  if (gdi) gdi(e);
  return e.Finish(0, 0, 1000, 1000);
}

Raster Draw(const Bytes& file, const metafile::Fonts* fonts = nullptr) {
  TMetafile m;
  m.LoadFromBytes(file);
  return m.RenderAt(100, 100, fonts);
}

// GDI: a blue rectangle over the right half.
void GdiBlueRight(EmfBuilder& e) {
  e.Record(Emf::CreateBrushIndirect, {1, 0, 0xFF0000, 0});
  e.Record(Emf::SelectObject, {1});
  e.Record(Emf::SelectObject, {0x80000008});  // NULL_PEN
  e.Record(Emf::Rectangle, {50, 0, 100, 100});
}

TEST(EmfPlus, AFileWithAnEmfPlusHeaderIsDrawnByItsEmfPlusRecords) {
  EmfPlusRecords p;
  FillRect(p, kRed, 0, 0, 50, 100);
  // EMF+ only and dual: the GDI rectangle is left out; without the header the EMF+
  // records are not played and the GDI ones are.
  for (const bool dual : {false, true}) {
    const Raster r = Draw(PlusFile(p, GdiBlueRight, true, dual));
    ExpectPixels(r, {{25, 50, kRed}, {75, 50, kWhite}}, dual ? "dual" : "EMF+ only");
  }
  ExpectPixels(Draw(PlusFile(p, GdiBlueRight, false)), {{25, 50, kWhite}, {75, 50, kBlue}}, "no header");
}

TEST(EmfPlus, GdiRecordsAfterGetDcAreDrawnUntilTheNextEmfPlusDrawing) {
  EmfPlusRecords get_dc;
  get_dc.Record(EmfPlus::GetDc, 0, {});
  EmfPlusRecords draw;
  FillRect(draw, kRed, 0, 0, 50, 50);
  EmfBuilder e;
  EmfPlusRecords h;
  h.Header(true);
  e.Plus(h).Plus(get_dc);
  GdiBlueRight(e);                             // drawn: after GetDC
  e.Plus(draw);                                // the next EMF+ drawing ends the GDI records' turn
  e.Record(Emf::Rectangle, {0, 50, 50, 100});  // not drawn
  ExpectPixels(Draw(e.Finish(0, 0, 1000, 1000)), {{75, 75, kBlue}, {25, 25, kRed}, {25, 75, kWhite}});
}

TEST(EmfPlus, ShapesFilledAndStroked) {
  struct Case {
    const char* name;
    std::function<void(EmfPlusRecords&)> records;
    std::vector<Probe> probes;
  };
  const Bytes triangle = W({F(10), F(10), F(90), F(10), F(10), F(90)});
  const std::vector<Case> cases = {
      {"FillRects, brush object, two rectangles",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Brush, 3, SolidBrush(kGreen));
         p.Raw(EmfPlus::FillRects, 0, Cat(Cat(W({3, 2}), Rect(0, 0, 20, 20)), Rect(80, 80, 20, 20)));
       },
       {{10, 10, kGreen}, {90, 90, kGreen}, {50, 50, kWhite}}},
      {"FillRects, 16-bit rectangles",
       [](EmfPlusRecords& p) {
         p.Raw(EmfPlus::FillRects, kColorFlag | 0x4000, W({kRed, 1, 0x00140000, 0x00140014}));
       },
       {{10, 30, kRed}, {10, 10, kWhite}, {10, 45, kWhite}}},
      {"FillPolygon, float points",
       [&](EmfPlusRecords& p) {
         p.Raw(EmfPlus::FillPolygon, kColorFlag, Cat(W({kBlue, 3}), triangle));
       },
       {{20, 20, kBlue}, {80, 80, kWhite}}},
      {"FillPolygon, relative points (one and two bytes)",
       [](EmfPlusRecords& p) {
         // (10,10), then +80,0 (two bytes: 0x80 0x50), then -80,+80.
         p.Raw(EmfPlus::FillPolygon, kColorFlag | 0x0800,
               Cat(W({kBlue, 3}), Bytes{10, 10, 0x80, 80, 0, 0xFF, 0xB0, 0x80, 80}));
       },
       {{20, 20, kBlue}, {80, 80, kWhite}}},
      {"FillEllipse",
       [](EmfPlusRecords& p) { p.Raw(EmfPlus::FillEllipse, kColorFlag, Cat(W({kRed}), Rect(0, 0, 100, 100))); },
       {{50, 50, kRed}, {3, 3, kWhite}}},
      {"FillPie, a quarter clockwise from 3 o'clock",
       [](EmfPlusRecords& p) {
         p.Raw(EmfPlus::FillPie, kColorFlag, Cat(W({kRed, F(0), F(90)}), Rect(0, 0, 100, 100)));
       },
       {{70, 70, kRed}, {70, 30, kWhite}, {30, 70, kWhite}}},
      {"FillClosedCurve through a square's corners",
       [](EmfPlusRecords& p) {
         p.Raw(EmfPlus::FillClosedCurve, kColorFlag,
               W({kGreen, F(0.5f), 4, F(20), F(20), F(80), F(20), F(80), F(80), F(20), F(80)}));
       },
       {{50, 50, kGreen}, {50, 15, kGreen}, {5, 5, kWhite}}},
      {"DrawLines with a pen 6 wide",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Pen, 1, SolidPen(6, kRed));
         p.Raw(EmfPlus::DrawLines, 1, W({2, F(10), F(50), F(90), F(50)}));
       },
       {{50, 50, kRed}, {50, 48, kRed}, {50, 56, kWhite}, {5, 50, kWhite}}},
      {"DrawRects and DrawEllipse outline only",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Pen, 1, SolidPen(4, kBlue));
         p.Raw(EmfPlus::DrawRects, 1, Cat(W({1}), Rect(10, 10, 80, 80)));
         p.Raw(EmfPlus::DrawEllipse, 1, Rect(30, 30, 40, 40));
       },
       {{10, 50, kBlue}, {50, 30, kBlue}, {50, 50, kWhite}, {20, 20, kWhite}}},
      {"DrawArc, the bottom half",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Pen, 1, SolidPen(4, kBlue));
         p.Raw(EmfPlus::DrawArc, 1, Cat(W({F(0), F(180)}), Rect(10, 10, 80, 80)));
       },
       {{50, 90, kBlue}, {50, 10, kWhite}}},
      {"DrawBeziers",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Pen, 1, SolidPen(4, kGreen));
         p.Raw(EmfPlus::DrawBeziers, 1, W({4, F(10), F(50), F(30), F(50), F(70), F(50), F(90), F(50)}));
       },
       {{50, 50, kGreen}, {50, 60, kWhite}}},
      {"Clear", [](EmfPlusRecords& p) { p.Record(EmfPlus::Clear, 0, {kGreen}); }, {{1, 1, kGreen}, {98, 98, kGreen}}},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    c.records(p);
    ExpectPixels(Draw(PlusFile(p)), c.probes, c.name);
  }
}

TEST(EmfPlus, ThinPensAreDrawnAsTheGdiRecordsDrawThem) {
  // A dual file draws its picture twice, so a line is as wide by the EMF+ records as by
  // the GDI ones: thinner than a pixel of the reference device, that pixel wide, at most
  // one pixel of the raster. Each case draws a horizontal red line across the middle by
  // each, with device pixels as the world (EMF+) and logical (GDI) units.
  struct Case {
    const char* name;
    int device_px;           // the frame's side in device pixels, drawn at 100
    float width;             // the pen's, in device pixels
    std::uint32_t unit = 0;  // the EMF+ pen's unit (0: world; 2: pixels)
  };
  const Case cases[] = {
      {"a device pixel a tenth of the raster's", 1000, 1},
      {"zero width", 1000, 0},
      {"four device pixels", 1000, 4},
      {"a width in pixel units", 1000, 1, 2},
      {"a device pixel two of the raster's", 50, 1},
      {"a quarter of a device pixel two of the raster's", 50, 0.25f},
  };
  for (const Case& c : cases) {
    const int side = c.device_px, y = side / 2, x0 = side / 10, x1 = side - side / 10;
    const int frame = side * 10;  // 0.01 mm, at the builder's 10 device pixels a millimetre
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Pen, 1, Cat(W({kVersion, 0, 0, c.unit, F(c.width)}), SolidBrush(kRed)));
    p.Raw(EmfPlus::DrawLines, 1, W({2, F(float(x0)), F(float(y)), F(float(x1)), F(float(y))}));
    EmfBuilder plus;
    EmfPlusRecords h;
    h.Header(false);
    plus.Plus(h).Plus(p);
    EmfBuilder gdi;
    gdi.Record(Emf::CreatePen, {1, 0, std::uint32_t(c.width), 0, 0x0000FF});
    gdi.Record(Emf::SelectObject, {1});
    gdi.Record(Emf::MoveToEx, {std::uint32_t(x0), std::uint32_t(y)});
    gdi.Record(Emf::LineTo, {std::uint32_t(x1), std::uint32_t(y)});
    const Raster by_plus = Draw(plus.Finish(0, 0, frame, frame)), by_gdi = Draw(gdi.Finish(0, 0, frame, frame));
    ASSERT_EQ(by_plus.width, 100);
    ASSERT_EQ(by_gdi.width, 100);
    EXPECT_NE(HexColour(ColourAt(by_gdi, 50, 50)), HexColour(Rgb(kWhite))) << c.name << ": the line is drawn";
    std::vector<Probe> across;
    for (int row = 46; row <= 54; ++row) across.push_back({50, row, 0});
    for (Probe& probe : across) {
      const std::uint32_t bgr = ColourAt(by_gdi, probe.x, probe.y);
      probe.argb = 0xFF000000 | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
    }
    ExpectNear(by_plus, across, 2, c.name);
  }
}

TEST(EmfPlus, DashedPensLeaveGaps) {
  // A dashed pen (line style 1: dashes of 3 widths, gaps of 1) across the picture.
  for (const bool dashed : {false, true}) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Pen, 0, dashed ? SolidPen(4, kRed, 0x20, W({1})) : SolidPen(4, kRed));
    p.Raw(EmfPlus::DrawLines, 0, W({2, F(0), F(50), F(100), F(50)}));
    const Raster r = Draw(PlusFile(p));
    int gaps = 0;
    for (int x = 2; x < 98; ++x) gaps += ColourAt(r, x, 50) == 0xFFFFFF;
    if (dashed)
      EXPECT_GT(gaps, 10);
    else
      EXPECT_EQ(gaps, 0);
  }
}

TEST(EmfPlus, TransformsAndStates) {
  struct Case {
    const char* name;
    std::function<void(EmfPlusRecords&)> records;
    std::vector<Probe> probes;
  };
  const auto translate = [](EmfPlusRecords& p, float x, float y, bool append = false) {
    p.Record(EmfPlus::TranslateWorldTransform, append ? 0x2000 : 0, {F(x), F(y)});
  };
  // Each case then fills the square 0..10 × 0..10 (world) red.
  const std::vector<Case> cases = {
      {"none", [](EmfPlusRecords&) {}, {{5, 5, kRed}, {15, 15, kWhite}}},
      {"translate", [&](EmfPlusRecords& p) { translate(p, 40, 20); }, {{45, 25, kRed}, {5, 5, kWhite}}},
      {"scale, prepended to a translation",
       [&](EmfPlusRecords& p) {
         translate(p, 40, 0);
         p.Record(EmfPlus::ScaleWorldTransform, 0, {F(2), F(2)});  // scaled first, then moved
       },
       {{55, 15, kRed}, {85, 15, kWhite}}},
      {"scale, appended to a translation",
       [&](EmfPlusRecords& p) {
         translate(p, 40, 0);
         p.Record(EmfPlus::ScaleWorldTransform, 0x2000, {F(2), F(2)});  // moved first, then scaled
       },
       {{90, 10, kRed}, {55, 15, kWhite}}},
      {"rotate a quarter clockwise, then translate",
       [&](EmfPlusRecords& p) {
         p.Record(EmfPlus::RotateWorldTransform, 0, {F(90)});
         translate(p, 50, 50, true);
       },
       {{45, 55, kRed}, {55, 55, kWhite}}},
      {"set, multiply and reset",
       [&](EmfPlusRecords& p) {
         p.Record(EmfPlus::SetWorldTransform, 0, {F(1), F(0), F(0), F(1), F(30), F(30)});
         p.Record(EmfPlus::MultiplyWorldTransform, 0x2000, {F(1), F(0), F(0), F(1), F(10), F(0)});
       },
       {{45, 35, kRed}, {35, 35, kWhite}}},
      {"reset",
       [&](EmfPlusRecords& p) {
         translate(p, 50, 50);
         p.Record(EmfPlus::ResetWorldTransform, 0, {});
       },
       {{5, 5, kRed}, {55, 55, kWhite}}},
      {"page in millimetres",
       [](EmfPlusRecords& p) { p.Record(EmfPlus::SetPageTransform, 6, {F(1)}); },  // 10 mm: 37.8 px at 96 dpi
       {{35, 35, kRed}, {42, 42, kWhite}}},
      {"page in inches, scaled",
       [](EmfPlusRecords& p) { p.Record(EmfPlus::SetPageTransform, 4, {F(0.05f)}); },  // 0.5 in: 48 px
       {{45, 45, kRed}, {52, 52, kWhite}}},
      {"save and restore",
       [&](EmfPlusRecords& p) {
         translate(p, 50, 0);
         p.Record(EmfPlus::Save, 0, {7});
         translate(p, 0, 50);
         p.Record(EmfPlus::Restore, 0, {7});
       },
       {{55, 5, kRed}, {55, 55, kWhite}}},
      {"a restore of an index never saved changes nothing",
       [&](EmfPlusRecords& p) {
         p.Record(EmfPlus::Save, 0, {7});
         translate(p, 50, 0);
         p.Record(EmfPlus::Restore, 0, {8});
       },
       {{55, 5, kRed}, {5, 5, kWhite}}},
      {"a container maps its source onto its destination",
       [](EmfPlusRecords& p) {
         p.Raw(EmfPlus::BeginContainer, 2, Cat(Cat(Rect(20, 20, 40, 40), Rect(0, 0, 20, 20)), W({3})));
       },
       {{35, 35, kRed}, {10, 10, kWhite}}},
      {"the end of a container restores the state before it",
       [&](EmfPlusRecords& p) {
         p.Record(EmfPlus::BeginContainerNoParams, 0, {4});
         translate(p, 50, 50);
         p.Record(EmfPlus::EndContainer, 0, {4});
       },
       {{5, 5, kRed}, {55, 55, kWhite}}},
      {"an infinite matrix is ignored",
       [](EmfPlusRecords& p) {
         p.Record(EmfPlus::SetWorldTransform, 0, {F(1e30f), F(0), F(0), F(1e30f), F(0), F(0)});
       },
       {{5, 5, kRed}}},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    c.records(p);
    FillRect(p, kRed, 0, 0, 10, 10);
    ExpectPixels(Draw(PlusFile(p)), c.probes, c.name);
  }
}

// A path object of `points` (their bytes as `flags` says) and `types` (one a point, or
// run lengths).
Bytes PathObject(std::uint32_t count, std::uint32_t flags, const Bytes& points, const Bytes& types) {
  Bytes b = Cat(Cat(W({kVersion, count, flags}), points), types);
  while (b.size() % 4) b.push_back(0);
  return b;
}

TEST(EmfPlus, PathObjectsInEachEncoding) {
  // The triangle (10,10) (90,10) (10,90), closed, in every encoding of its points and
  // types; then a Bézier figure.
  struct Case {
    const char* name;
    Bytes path;
  };
  const Bytes types = {0x00, 0x01, 0x81};
  const std::vector<Case> cases = {
      {"float", PathObject(3, 0, W({F(10), F(10), F(90), F(10), F(10), F(90)}), types)},
      {"16-bit", PathObject(3, 0x4000, W({0x000A000A, 0x000A005A, 0x005A000A}), types)},
      {"relative", PathObject(3, 0x0800, Bytes{10, 10, 0x80, 80, 0, 0xFF, 0xB0, 0x80, 80}, types)},
      {"run-length types",
       PathObject(3, 0x1000, W({F(10), F(10), F(90), F(10), F(10), F(90)}), Bytes{0x41, 0x00, 0x41, 0x01, 0x41, 0x81})},
      {"Bézier",
       PathObject(4, 0, W({F(10), F(10), F(90), F(10), F(90), F(10), F(10), F(90)}), Bytes{0x00, 0x03, 0x03, 0x83})},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Path, 5, c.path);
    p.Record(EmfPlus::FillPath, kColorFlag | 5, {kBlue});
    ExpectPixels(Draw(PlusFile(p)), {{25, 25, kBlue}, {80, 80, kWhite}}, c.name);
    // Stroked with a pen: the inside stays white.
    EmfPlusRecords s;
    s.Object(EmfPlusObjectType::Path, 5, c.path);
    s.Object(EmfPlusObjectType::Pen, 6, SolidPen(4, kRed));
    s.Record(EmfPlus::DrawPath, 5, {6});
    ExpectPixels(Draw(PlusFile(s)), {{50, 10, kRed}, {25, 25, kWhite}}, c.name);
  }
  // Types that say more points than there are, or fewer types than points: no path.
  for (const Bytes& bad : {PathObject(4, 0, W({F(10), F(10), F(90), F(10), F(10), F(90)}), Bytes{0, 1, 1, 1}),
                           PathObject(3, 0, W({F(10), F(10), F(90), F(10), F(10), F(90)}), Bytes{})}) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Path, 5, bad);
    p.Record(EmfPlus::FillPath, kColorFlag | 5, {kBlue});
    ExpectPixels(Draw(PlusFile(p)), {{25, 25, kWhite}});
  }
}

// A region node of a rectangle.
Bytes RectNode(float x, float y, float w, float h) { return Cat(W({0x10000000}), Rect(x, y, w, h)); }
Bytes Region(std::uint32_t nodes, const Bytes& tree) { return Cat(W({kVersion, nodes}), tree); }

TEST(EmfPlus, ClippingAndRegions) {
  struct Case {
    const char* name;
    std::function<void(EmfPlusRecords&)> records;
    std::vector<Probe> probes;
  };
  const auto clip_rect = [](EmfPlusRecords& p, unsigned mode, float x, float y, float w, float h) {
    p.Raw(EmfPlus::SetClipRect, std::uint16_t(mode << 8), Rect(x, y, w, h));
  };
  // Each case then fills the whole picture green.
  const std::vector<Case> cases = {
      {"replace", [&](EmfPlusRecords& p) { clip_rect(p, 0, 0, 0, 50, 100); }, {{25, 50, kGreen}, {75, 50, kWhite}}},
      {"intersect",
       [&](EmfPlusRecords& p) {
         clip_rect(p, 0, 0, 0, 50, 100);
         clip_rect(p, 1, 0, 0, 100, 50);
       },
       {{25, 25, kGreen}, {25, 75, kWhite}, {75, 25, kWhite}}},
      {"union",
       [&](EmfPlusRecords& p) {
         clip_rect(p, 0, 0, 0, 20, 20);
         clip_rect(p, 2, 80, 80, 20, 20);
       },
       {{10, 10, kGreen}, {90, 90, kGreen}, {50, 50, kWhite}}},
      {"exclude from no clip",
       [&](EmfPlusRecords& p) { clip_rect(p, 4, 25, 25, 50, 50); },
       {{10, 10, kGreen}, {50, 50, kWhite}}},
      {"complement",
       [&](EmfPlusRecords& p) {
         clip_rect(p, 0, 0, 0, 50, 100);
         clip_rect(p, 5, 0, 0, 100, 50);  // the new rectangle less the clip
       },
       {{75, 25, kGreen}, {25, 25, kWhite}, {75, 75, kWhite}}},
      {"offset",
       [&](EmfPlusRecords& p) {
         clip_rect(p, 0, 0, 0, 50, 50);
         p.Record(EmfPlus::OffsetClip, 0, {F(50), F(50)});
       },
       {{75, 75, kGreen}, {25, 25, kWhite}}},
      {"reset",
       [&](EmfPlusRecords& p) {
         clip_rect(p, 0, 0, 0, 10, 10);
         p.Record(EmfPlus::ResetClip, 0, {});
       },
       {{75, 75, kGreen}}},
      {"a path",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Path, 2,
                  PathObject(3, 0, W({F(0), F(0), F(100), F(0), F(0), F(100)}), Bytes{0x00, 0x01, 0x81}));
         p.Record(EmfPlus::SetClipPath, 2, {});
       },
       {{20, 20, kGreen}, {80, 80, kWhite}}},
      {"a region: two rectangles less a third",
       [](EmfPlusRecords& p) {
         // Exclude(Union(left half, bottom half), the square 40..60).
         p.Object(EmfPlusObjectType::Region, 2,
                  Region(4, Cat(Cat(W({4, 2}), Cat(RectNode(0, 0, 50, 100), RectNode(0, 50, 100, 50))),
                                RectNode(40, 40, 20, 20))));
         p.Record(EmfPlus::SetClipRegion, 2, {});
       },
       {{20, 20, kGreen}, {80, 80, kGreen}, {80, 20, kWhite}, {50, 50, kWhite}}},
      {"a region: infinite and empty",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Region, 2, Region(2, W({4, 0x10000003, 0x10000002})));  // infinite less nothing
         p.Record(EmfPlus::SetClipRegion, 2, {});
       },
       {{20, 20, kGreen}, {80, 80, kGreen}}},
      {"a saved clip comes back",
       [&](EmfPlusRecords& p) {
         clip_rect(p, 0, 0, 0, 50, 50);
         p.Record(EmfPlus::Save, 0, {1});
         p.Record(EmfPlus::ResetClip, 0, {});
         p.Record(EmfPlus::Restore, 0, {1});
       },
       {{25, 25, kGreen}, {75, 75, kWhite}}},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    c.records(p);
    FillRect(p, kGreen, 0, 0, 100, 100);
    ExpectPixels(Draw(PlusFile(p)), c.probes, c.name);
  }
  // FillRegion fills a region with a brush.
  EmfPlusRecords p;
  p.Object(EmfPlusObjectType::Region, 1, Region(2, Cat(W({2}), Cat(RectNode(0, 0, 20, 20), RectNode(80, 0, 20, 20)))));
  p.Record(EmfPlus::FillRegion, kColorFlag | 1, {kBlue});
  ExpectPixels(Draw(PlusFile(p)), {{10, 10, kBlue}, {90, 10, kBlue}, {50, 10, kWhite}}, "FillRegion");
}

TEST(EmfPlus, BrushesOfEachKind) {
  struct Case {
    const char* name;
    Bytes brush;
    std::vector<Probe> probes;
  };
  // A linear gradient red → blue across 0..100, left to right; with preset colours green
  // on the left half and red on the right; a path gradient from a green centre.
  const Bytes linear = Cat(W({kVersion, 4, 0, 3}), Cat(Rect(0, 0, 100, 100), W({kRed, kBlue, 0, 0})));
  const Bytes preset = Cat(
      W({kVersion, 4, 0x04, 3}),
      Cat(Rect(0, 0, 100, 100), W({kRed, kBlue, 0, 0, 4, F(0), F(0.5f), F(0.5f), F(1), kGreen, kGreen, kRed, kRed})));
  const Bytes path_gradient = W(
      {kVersion, 3, 0, 0, kGreen, F(50), F(50), 1, kWhite, 4, F(0), F(0), F(100), F(0), F(100), F(100), F(0), F(100)});
  const std::vector<Case> cases = {
      {"linear gradient", linear, {{2, 50, kRed}, {97, 50, kBlue}}},
      {"preset colours", preset, {{10, 50, kGreen}, {90, 50, kRed}}},
      {"path gradient", path_gradient, {{50, 50, kGreen}}},
      {"hatch, 50 percent of its colours", W({kVersion, 1, 12, 0xFF000000, 0xFFFFFFFF}), {{50, 50, 0xFF808080}}},
      {"hatch, 50 percent of its lines over a transparent background",
       W({kVersion, 1, 12, kBlue, 0}),
       {{50, 50, 0xFF8080FF}}},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Brush, 0, c.brush);
    p.Raw(EmfPlus::FillRects, 0, Cat(W({0, 1}), Rect(0, 0, 100, 100)));
    ExpectNear(Draw(PlusFile(p)), c.probes, 12, c.name);  // gradients are blended
  }
}

// An image object of a bitmap: `w` × `h` of `format`, rows `stride` apart, `pixels`
// (with an indexed format's palette first).
Bytes BitmapImage(int w, int h, int stride, std::uint32_t format, const Bytes& pixels) {
  return Cat(W({kVersion, 1, std::uint32_t(w), std::uint32_t(h), std::uint32_t(stride), format, 0}), pixels);
}
Bytes CompressedImage(const Bytes& stream) { return Cat(W({kVersion, 1, 2, 2, 0, 0x0026200A, 1}), stream); }

Bytes Encoded(const QImage& img, const char* format) {
  QByteArray a;
  QBuffer b(&a);
  b.open(QIODevice::WriteOnly);
  img.save(&b, format);
  return Bytes(a.begin(), a.end());
}

// The 2 × 2 picture red, green / blue, white.
QImage Quad() {
  QImage img(2, 2, QImage::Format_RGB32);
  img.setPixel(0, 0, 0xFFFF0000), img.setPixel(1, 0, 0xFF00FF00);
  img.setPixel(0, 1, 0xFF0000FF), img.setPixel(1, 1, 0xFFFFFFFF);
  return img;
}

void DrawImageRecord(EmfPlusRecords& p, unsigned id, const QRectF& dest) {
  p.Raw(EmfPlus::DrawImage, std::uint16_t(id),
        Cat(Cat(W({0, 2}), Rect(0, 0, 2, 2)),
            Rect(float(dest.x()), float(dest.y()), float(dest.width()), float(dest.height()))));
}

TEST(EmfPlus, ImagesOfEachPixelFormatAndCompression) {
  struct Case {
    const char* name;
    Bytes image;
  };
  const std::uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF, w = 0xFFFFFF;
  const Bytes jpeg = test_support::EncodeJpeg(16, 16, 3, [](int y, std::uint8_t* row) {
    for (int x = 0; x < 16; ++x) {
      const bool right = x >= 8, bottom = y >= 8;
      const std::uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      std::copy_n(c[(bottom ? 2 : 0) + (right ? 1 : 0)], 3, row + 3 * x);
    }
  });
  const std::vector<Case> cases = {
      {"32-bit ARGB",
       BitmapImage(2, 2, 8, 0x0026200A, W({0xFF000000 | r, 0xFF000000 | g, 0xFF000000 | b, 0xFFFFFFFF}))},
      {"32-bit RGB, alpha ignored", BitmapImage(2, 2, 8, 0x00022009, W({r, g, b, w}))},
      {"24-bit, padded rows",
       BitmapImage(2, 2, 8, 0x00021808, Bytes{0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0})},
      {"16-bit 565", BitmapImage(2, 2, 4, 0x00021006, Bytes{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF})},
      {"8-bit with a palette", BitmapImage(2, 2, 4, 0x00030803,
                                           Cat(W({0, 4, 0xFF000000 | r, 0xFF000000 | g, 0xFF000000 | b, 0xFFFFFFFF}),
                                               Bytes{0, 1, 0, 0, 2, 3, 0, 0}))},
      {"1-bit with a palette",
       BitmapImage(2, 2, 4, 0x00030101,
                   Cat(W({0, 2, 0xFF000000 | r, 0xFFFFFFFF}), Bytes{0x40, 0, 0, 0, 0x40, 0, 0, 0}))},
      {"PNG", CompressedImage(Encoded(Quad(), "PNG"))},
      {"BMP", CompressedImage(Encoded(Quad(), "BMP"))},
      {"JPEG", CompressedImage(jpeg)},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Image, 0, c.image);
    DrawImageRecord(p, 0, QRectF(0, 0, 100, 100));
    const Raster out = Draw(PlusFile(p));
    const bool one_bit = std::string(c.name).starts_with("1-bit");
    const bool jpg = std::string(c.name) == "JPEG";
    // The JPEG is 16 × 16: its source rectangle 0..2 is its red corner.
    const std::vector<Probe> want =
        jpg       ? std::vector<Probe>{{50, 50, kRed}}
        : one_bit ? std::vector<Probe>{{25, 25, kRed}, {75, 25, kWhite}, {25, 75, kRed}}
                  : std::vector<Probe>{{25, 25, kRed}, {75, 25, kGreen}, {25, 75, kBlue}, {75, 75, kWhite}};
    ExpectNear(out, want, jpg ? 40 : 4, c.name);
  }
}

TEST(EmfPlus, TheImagePixelCapAtItsValueAndOnePast) {
  // One-bit images, black: drawn up to kMaxMetafileBitmapPixels pixels, not past them.
  for (const int height : {4096, 4097}) {
    const int width = int(kMaxMetafileBitmapPixels / 4096), stride = width / 8;
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Image, 0,
             BitmapImage(width, height, stride, 0x00030101,
                         Cat(W({0, 1, 0xFF000000}), Bytes(std::size_t(stride) * std::size_t(height), 0))));
    p.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 2}), Rect(0, 0, float(width), float(height))), Rect(0, 0, 100, 100)));
    ExpectPixels(Draw(PlusFile(p)), {{50, 50, height == 4096 ? 0xFF000000 : kWhite}}, std::to_string(height));
  }
}

TEST(EmfPlus, AnImageSourceInInches) {
  // The source rectangle of a 96 × 96 image, in inches: its right half, 0.5 in wide from
  // 0.5 in, fills the picture.
  QImage img(96, 96, QImage::Format_RGB32);
  img.fill(0xFF0000FF);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 48; ++x) img.setPixel(x, y, 0xFFFF0000);
  EmfPlusRecords p;
  p.Object(EmfPlusObjectType::Image, 0, CompressedImage(Encoded(img, "PNG")));
  p.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 4}), Rect(0.5f, 0, 0.5f, 1)), Rect(0, 0, 100, 100)));
  ExpectNear(Draw(PlusFile(p)), {{10, 50, kBlue}, {90, 50, kBlue}}, 4);
}

TEST(EmfPlus, ImagePointsPlaceAParallelogram) {
  EmfPlusRecords p;
  p.Object(EmfPlusObjectType::Image, 0, CompressedImage(Encoded(Quad(), "PNG")));
  // Upper-left at the right, upper-right at the left: mirrored.
  p.Raw(EmfPlus::DrawImagePoints, 0,
        Cat(Cat(W({0, 2}), Rect(0, 0, 2, 2)), W({3, F(100), F(0), F(0), F(0), F(100), F(100)})));
  ExpectNear(Draw(PlusFile(p)), {{75, 25, kRed}, {25, 25, kGreen}, {75, 75, kBlue}}, 4);
}

// An EMF that fills its whole 100 × 100 frame with `argb` by EMF+, and at the centre a
// quarter of its size draws `inner` (when given).
Bytes Nest(std::uint32_t argb, const Bytes* inner) {
  EmfPlusRecords p;
  FillRect(p, argb, 0, 0, 100, 100);
  if (inner) {
    p.Object(EmfPlusObjectType::Image, 0, Cat(W({kVersion, 2, 3, std::uint32_t(inner->size())}), *inner));
    p.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 2}), Rect(0, 0, 100, 100)), Rect(25, 25, 50, 50)));
  }
  return PlusFile(p);
}

TEST(EmfPlus, EmbeddedMetafilesAreDrawnToTheNestingCap) {
  const Bytes level3 = Nest(kBlue, nullptr);
  const Bytes level2 = Nest(kRed, &level3);
  const Bytes level1 = Nest(kGreen, &level2);
  const Bytes outer = Nest(kWhite, &level1);
  static_assert(kMaxMetafileNesting == 2);
  // Levels 1 and 2 are drawn, level 3 (in the middle of level 2) is not.
  ExpectPixels(Draw(outer), {{10, 10, kWhite}, {30, 30, kGreen}, {50, 50, kRed}});
}

TEST(EmfPlus, EmbeddedWmfsPlaceableOrNot) {
  // A WMF of a red rectangle over its whole box, embedded as a placeable WMF (as a file
  // holds it, and with GDI+'s placeable header padded to 24 bytes) and as a plain one.
  test_support::WmfBuilder w;
  w.Record(test_support::Wmf::CreateBrushIndirect, {0, 0x00FF, 0x0000, 0});
  w.Record(test_support::Wmf::SelectObject, {0});
  w.Record(test_support::Wmf::Rectangle, {100, 100, 0, 0});
  const Bytes placeable = w.Finish(0, 0, 100, 100, 96);
  Bytes padded = placeable;
  padded.insert(padded.begin() + 22, {0, 0});
  struct Case {
    const char* name;
    std::uint32_t type;
    Bytes wmf;
  };
  const std::vector<Case> cases = {
      {"placeable", 2, placeable},
      {"placeable, padded", 2, padded},
      {"plain", 1, Bytes(placeable.begin() + 22, placeable.end())},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Image, 0, Cat(W({kVersion, 2, c.type, std::uint32_t(c.wmf.size())}), c.wmf));
    p.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 2}), Rect(0, 0, 100, 100)), Rect(50, 0, 50, 50)));
    ExpectPixels(Draw(PlusFile(p)), {{75, 25, kRed}, {25, 25, kWhite}, {75, 75, kWhite}}, c.name);
  }
}

TEST(EmfPlus, AnEmbeddedMetafileDrawsOverWhatLiesBeneathIt) {
  // The outer file fills its picture green; the embedded EMF inverts the pixels of its
  // whole frame (a BitBlt without source, DSTINVERT): the green beneath turns magenta.
  EmfBuilder inner;
  inner.Record(Emf::BitBlt,
               {0, 0, 0, 0, 0, 0, 100, 100, 0x00550009, 0, 0, F(1), F(0), F(0), F(1), F(0), F(0), 0, 0, 0, 0, 0, 0});
  const Bytes nested = inner.Finish(0, 0, 1000, 1000);
  EmfPlusRecords p;
  FillRect(p, kGreen, 0, 0, 100, 100);
  p.Object(EmfPlusObjectType::Image, 0, Cat(W({kVersion, 2, 3, std::uint32_t(nested.size())}), nested));
  p.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 2}), Rect(0, 0, 100, 100)), Rect(0, 0, 50, 100)));
  ExpectPixels(Draw(PlusFile(p)), {{25, 50, 0xFFFF00FF}, {75, 50, kGreen}});
}

TEST(EmfPlus, AnEmbeddedMetafileFarPastTheSurfaceIsNotDrawn) {
  // A destination 2^31 pixels wide, around the picture: its sides are no integers.
  const Bytes nested = Nest(kRed, nullptr);
  EmfPlusRecords p;
  p.Object(EmfPlusObjectType::Image, 0, Cat(W({kVersion, 2, 3, std::uint32_t(nested.size())}), nested));
  p.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 2}), Rect(0, 0, 100, 100)), Rect(-1.1e9f, -1.1e9f, 2.2e9f, 2.2e9f)));
  ExpectPixels(Draw(PlusFile(p)), {{50, 50, kWhite}});
  // Just inside the reach: drawn.
  EmfPlusRecords q;
  q.Object(EmfPlusObjectType::Image, 0, Cat(W({kVersion, 2, 3, std::uint32_t(nested.size())}), nested));
  q.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 2}), Rect(0, 0, 100, 100)), Rect(-1e7f, -1e7f, 2e7f, 2e7f)));
  ExpectPixels(Draw(PlusFile(q)), {{50, 50, kRed}});
}

TEST(EmfPlus, EachDrawingOfAnEmbeddedMetafileIsChargedItsRecords) {
  // An embedded EMF of 100 000 records that draw nothing, drawn into one pixel again and
  // again: each walk of its records is charged, and some hundreds of them end the drawing
  // before the fill after them.
  EmfBuilder inner;
  inner.Record(Emf::SetBkMode, {1});
  inner.Repeat(100000);
  const Bytes nested = inner.Finish(0, 0, 1000, 1000);
  EmfPlusRecords p;
  p.Object(EmfPlusObjectType::Image, 0, Cat(W({kVersion, 2, 3, std::uint32_t(nested.size())}), nested));
  p.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 2}), Rect(0, 0, 100, 100)), Rect(0, 0, 1, 1)));
  p.Repeat(std::size_t(kMaxMetafilePixelWork / std::int64_t(nested.size() / 4)));
  FillRect(p, kBlue, 0, 0, 100, 100);
  ExpectPixels(Draw(PlusFile(p)), {{50, 50, kWhite}});
}

TEST(EmfPlus, TextOfDrawStringAndDrawDriverString) {
  static char name[] = "emfplus_test", platform_option[] = "-platform", offscreen[] = "offscreen";
  static char* argv[] = {name, platform_option, offscreen, nullptr};
  static int argc = 3;
  QGuiApplication app(argc, argv);
  const metafile::Fonts fonts(app);
  // A font of 30 world units (pixels here), "Sans Serif".
  const Bytes font = Cat(W({kVersion, F(30), 0, 0, 0, 10}),
                         Bytes{'S', 0, 'a', 0, 'n', 0, 's', 0, ' ', 0, 'S', 0, 'e', 0, 'r', 0, 'i', 0, 'f', 0});
  const auto dark_in = [](const Raster& r, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (ColourAt(r, x, y) & 0xFF) > 128 && ((ColourAt(r, x, y) >> 16) & 0xFF) < 100;
    return n;
  };
  {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Font, 0, font);
    // Red "HH" in the layout rectangle 0,0 100 × 50.
    p.Raw(EmfPlus::DrawString, kColorFlag,
          Cat(Cat(W({kRed, 0xFFFFFFFF, 2}), Rect(0, 0, 100, 50)), Bytes{'H', 0, 'H', 0}));
    const Raster r = Draw(PlusFile(p), &fonts);
    EXPECT_GT(dark_in(r, 0, 0, 100, 50), 20);
    EXPECT_EQ(dark_in(r, 0, 50, 100, 100), 0);
    // Without fonts there is no text.
    EXPECT_EQ(dark_in(Draw(PlusFile(p)), 0, 0, 100, 100), 0);
  }
  {
    // A font of 120 pixels under a page scale of a quarter is 30 pixels high, as the
    // page scale applies to it too.
    const Bytes font120 = Cat(W({kVersion, F(120), 2, 0, 0, 10}), Bytes(font.begin() + 24, font.end()));
    EmfPlusRecords p;
    p.Record(EmfPlus::SetPageTransform, 2, {F(0.25f)});
    p.Object(EmfPlusObjectType::Font, 0, font120);
    p.Raw(EmfPlus::DrawString, kColorFlag,
          Cat(Cat(W({kRed, 0xFFFFFFFF, 2}), Rect(0, 0, 400, 200)), Bytes{'H', 0, 'H', 0}));
    const Raster r = Draw(PlusFile(p), &fonts);
    EXPECT_GT(dark_in(r, 0, 0, 100, 35), 20);
    EXPECT_EQ(dark_in(r, 0, 35, 100, 100), 0);  // letters some 22 pixels high from the top
  }
  {
    // A text of more characters than the budget allows is not laid out, and ends the
    // drawing: the rectangle after it is not drawn.
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Font, 0, font);
    const std::uint32_t n = std::uint32_t(kMaxMetafilePixelWork / 128 + 1);
    Bytes text(std::size_t(n) * 2, 0);
    for (std::size_t i = 0; i < text.size(); i += 2) text[i] = 'H';
    p.Raw(EmfPlus::DrawString, kColorFlag, Cat(Cat(W({kRed, 0xFFFFFFFF, n}), Rect(0, 0, 100, 50)), text));
    FillRect(p, kBlue, 0, 60, 100, 40);
    const Raster r = Draw(PlusFile(p), &fonts);
    ExpectPixels(r, {{50, 80, kWhite}});
    EXPECT_EQ(dark_in(r, 0, 0, 100, 50), 0);
  }
  for (const bool unicode : {true, false}) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Font, 0, font);
    // Two glyphs on the baseline y = 80; as characters (cmap lookup) or glyph numbers.
    p.Raw(EmfPlus::DrawDriverString, kColorFlag,
          Cat(W({kRed, unicode ? 1u : 0u, 0, 2}), Cat(Bytes{'H', 0, 'H', 0}, W({F(10), F(80), F(50), F(80)}))));
    const Raster r = Draw(PlusFile(p), &fonts);
    if (unicode) {
      EXPECT_GT(dark_in(r, 0, 50, 100, 82), 20);
      EXPECT_EQ(dark_in(r, 0, 0, 100, 45), 0);
    } else {
      EXPECT_EQ(dark_in(r, 0, 0, 100, 100), 0);  // glyph numbers of a font the system lacks
    }
  }
  // Glyph numbers of a font the system has: its glyphs, the second one placed by the
  // font's advance (the realized-advance option gives the first position only).
  const QString family = QStringLiteral("DejaVu Sans");
  if (QFontInfo(QFont(family)).family() != family) {
    std::printf("skipped: the glyph numbers need the %s font\n", qPrintable(family));
    return;
  }
  const QVector<quint32> h = QRawFont::fromFont(QFont(family)).glyphIndexesForString(QStringLiteral("H"));
  ASSERT_EQ(h.size(), 1);
  Bytes named = W({kVersion, F(30), 0, 0, 0, std::uint32_t(family.size())});
  for (const QChar c : family) named.insert(named.end(), {std::uint8_t(c.unicode()), 0});
  for (const bool realized : {false, true}) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Font, 0, named);
    const std::uint16_t glyph = std::uint16_t(h[0]);
    p.Raw(EmfPlus::DrawDriverString, kColorFlag,
          Cat(W({kRed, realized ? 4u : 0u, 0, 2}),
              Cat(Bytes{std::uint8_t(glyph), std::uint8_t(glyph >> 8), std::uint8_t(glyph), std::uint8_t(glyph >> 8)},
                  W({F(10), F(80), F(60), F(80)}))));
    const Raster r = Draw(PlusFile(p), &fonts);
    EXPECT_GT(dark_in(r, 5, 50, 35, 82), 20) << realized;
    // The second glyph: at x = 60, or after the first's advance (some 22 pixels).
    EXPECT_GT(dark_in(r, realized ? 30 : 60, 50, realized ? 55 : 90, 82), 20) << realized;
    EXPECT_EQ(dark_in(r, realized ? 60 : 35, 50, realized ? 100 : 58, 82), 0) << realized;
  }
}

TEST(EmfPlus, ObjectsSpreadOverSeveralRecords) {
  const Bytes path = PathObject(3, 0, W({F(10), F(10), F(90), F(10), F(10), F(90)}), Bytes{0x00, 0x01, 0x81});
  const std::uint16_t flags = std::uint16_t((unsigned(EmfPlusObjectType::Path) << 8) | 5);
  const Bytes first(path.begin(), path.begin() + 20), rest(path.begin() + 20, path.end());
  const auto total = [&](std::uint32_t n) { return W({n}); };
  struct Case {
    const char* name;
    std::function<void(EmfPlusRecords&)> parts;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {"both parts flagged",
       [&](EmfPlusRecords& p) {
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(std::uint32_t(path.size())), first));
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(std::uint32_t(path.size())), rest));
       },
       true},
      {"the last part unflagged",
       [&](EmfPlusRecords& p) {
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(std::uint32_t(path.size())), first));
         p.Raw(EmfPlus::DefineObject, flags, rest);
       },
       true},
      {"a total larger than the file",
       [&](EmfPlusRecords& p) {
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(0xFFFFFFF0u), first));
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(0xFFFFFFF0u), rest));
       },
       false},
      {"parts that stop short of the total",
       [&](EmfPlusRecords& p) {
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(std::uint32_t(path.size()) + 4), first));
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(std::uint32_t(path.size()) + 4), rest));
       },
       false},
      {"a part past the total",
       [&](EmfPlusRecords& p) {
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(24), first));
         p.Raw(EmfPlus::DefineObject, flags | 0x8000, Cat(total(24), rest));
       },
       false},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    c.parts(p);
    p.Record(EmfPlus::FillPath, kColorFlag | 5, {kBlue});
    ExpectPixels(Draw(PlusFile(p)), {{25, 25, c.drawn ? kBlue : kWhite}}, c.name);
  }
}

TEST(EmfPlus, RecordsThatLieDrawNothing) {
  struct Case {
    const char* name;
    std::function<void(EmfPlusRecords&)> records;
  };
  // Each would cover the picture if what fits the record were drawn.
  const std::vector<Case> cases = {
      {"a polygon of 2^32 - 1 points in 24 bytes",
       [](EmfPlusRecords& p) {
         p.Raw(EmfPlus::FillPolygon, kColorFlag,
               W({kRed, 0xFFFFFFFF, F(-100), F(-100), F(300), F(-100), F(-100), F(300)}));
       }},
      {"a polygon of 20 points in 24 bytes",
       [](EmfPlusRecords& p) {
         p.Raw(EmfPlus::FillPolygon, kColorFlag, W({kRed, 20, F(-100), F(-100), F(300), F(-100), F(-100), F(300)}));
       }},
      {"two rectangles, one in the record",
       [](EmfPlusRecords& p) {
         p.Raw(EmfPlus::FillRects, kColorFlag, Cat(W({kRed, 2}), Rect(0, 0, 100, 100)));
       }},
      {"a brush object that is no brush",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Pen, 0, SolidPen(1, kRed));
         p.Raw(EmfPlus::FillRects, 0, Cat(W({0, 1}), Rect(0, 0, 100, 100)));
       }},
      {"an object in slot 64 and past it",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Brush, 64, SolidBrush(kRed));
         p.Raw(EmfPlus::FillRects, 0, Cat(W({64, 1}), Rect(0, 0, 100, 100)));
       }},
      {"a curve of 1000 points, three in the record",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Pen, 0, SolidPen(200, kRed));
         p.Raw(EmfPlus::DrawCurve, 0, W({F(0.5f), 0, 2, 1000, F(0), F(50), F(50), F(50), F(100), F(50)}));
       }},
      {"a curve of 30 points, three in the record",
       [](EmfPlusRecords& p) {
         p.Object(EmfPlusObjectType::Pen, 0, SolidPen(200, kRed));
         p.Raw(EmfPlus::DrawCurve, 0, W({F(0.5f), 0, 2, 30, F(0), F(50), F(50), F(50), F(100), F(50)}));
       }},
      {"a region nested past its cap",
       [](EmfPlusRecords& p) {
         Bytes tree;
         for (int i = 0; i < 100; ++i) tree = Cat(tree, W({2}));  // unions of unions …
         for (int i = 0; i <= 100; ++i) tree = Cat(tree, RectNode(0, 0, 100, 100));
         p.Object(EmfPlusObjectType::Region, 0, Region(201, tree));
         p.Record(EmfPlus::FillRegion, kColorFlag, {kRed});
       }},
  };
  for (const Case& c : cases) {
    EmfPlusRecords p;
    c.records(p);
    ExpectPixels(Draw(PlusFile(p)), {{50, 50, kWhite}, {1, 1, kWhite}}, c.name);
  }
  // A record whose size runs past its comment ends the comment's records there.
  EmfPlusRecords p;
  p.Record(EmfPlus::Comment, 0, {});
  FillRect(p, kRed, 0, 0, 100, 100);
  Bytes records = p.Bytes();
  records[4] = 0xF0;  // the comment record's size: past the end
  EmfBuilder e;
  EmfPlusRecords h;
  h.Header(false);
  e.Plus(h);
  Bytes body = W({std::uint32_t(4 + records.size()), metafile::kEmfPlusComment});
  e.Raw(Emf::GdiComment, Cat(body, records));
  ExpectPixels(Draw(e.Finish(0, 0, 1000, 1000)), {{50, 50, kWhite}});
}

TEST(EmfPlus, WorkIsChargedBeforeItIsDone) {
  // A polygon of more points than the budget allows is left undrawn and ends the drawing:
  // the rectangle after it is not drawn either.
  // Its edges zigzag over every row of the picture: each is charged on every row.
  const std::size_t points = std::size_t(kMaxMetafilePixelWork / 64);
  Bytes poly = W({kRed, std::uint32_t(points)});
  for (std::size_t i = 0; i < points; ++i) {
    const float v = i % 2 ? 100 : 0;
    const Bytes pt = W({F(v), F(v)});
    poly.insert(poly.end(), pt.begin(), pt.end());
  }
  EmfPlusRecords p;
  p.Raw(EmfPlus::FillPolygon, kColorFlag, poly);
  FillRect(p, kBlue, 0, 0, 100, 100);
  ExpectPixels(Draw(PlusFile(p)), {{50, 50, kWhite}});
  // Full-picture fills, each charged its area: some thousands of them end the drawing
  // before the last one.
  EmfPlusRecords many;
  FillRect(many, kRed, 0, 0, 100, 100);
  many.Repeat(std::size_t(kMaxMetafilePixelWork / 10000));
  FillRect(many, kBlue, 0, 0, 100, 100);
  ExpectPixels(Draw(PlusFile(many)), {{50, 50, kRed}});
}

TEST(EmfPlus, RestoresSearchingManySavedStatesAreCharged) {
  // Saved states to the cap, then restores of an index never saved: each searches them
  // all, and enough of them end the drawing.
  EmfPlusRecords p;
  p.Record(EmfPlus::Save, 0, {1});
  p.Repeat(kMaxMetafileSavedStates - 1);
  p.Record(EmfPlus::Restore, 0, {2});
  p.Repeat(std::size_t(kMaxMetafilePixelWork / std::int64_t(kMaxMetafileSavedStates)));
  FillRect(p, kBlue, 0, 0, 100, 100);
  ExpectPixels(Draw(PlusFile(p)), {{50, 50, kWhite}});
}

// An image object holding a metafile of `format` (1, 2: WMF; 3 to 5: EMF).
Bytes Embedded(std::uint32_t format, const Bytes& metafile) {
  return Cat(W({kVersion, 2, format, std::uint32_t(metafile.size())}), metafile);
}

TEST(EmfPlus, TheCostProbeCountsImageObjects) {
  // Two 64 × 64 images in two slots, then a third replacing the first: at most two are
  // held, and one being decoded beside them (the decoder's rows as much again).
  Bytes red;
  for (int i = 0; i < 64 * 64; ++i) red.insert(red.end(), {0, 0, 255, 255});
  const Bytes image = BitmapImage(64, 64, 256, 0x0026200A, red);
  EmfPlusRecords p;
  p.Object(EmfPlusObjectType::Image, 0, image);
  p.Object(EmfPlusObjectType::Image, 1, image);
  p.Object(EmfPlusObjectType::Image, 0, image);
  // A texture brush holds its image too.
  p.Object(EmfPlusObjectType::Brush, 2, Cat(W({kVersion, 2, 0, 0}), image));
  const Bytes file = PlusFile(p);
  const metafile::BitmapCost cost = metafile::EmfBitmapCost(file, file.size(), 0);
  const std::uint64_t one = 64 * 64 * 4;
  EXPECT_TRUE(cost.complete);
  EXPECT_EQ(cost.peak_bytes, 2 * one + 2 * one);  // two held, the brush's image decoding
  EXPECT_EQ(cost.work, 4 * 64 * 64 * kMetafileWorkPerBitmapPixel);
  // An embedded EMF's own images count while it is drawn, beside what the table holds
  // (and the layer it is drawn on: none on an empty surface).
  EmfPlusRecords outer;
  outer.Object(EmfPlusObjectType::Image, 0, image);
  outer.Object(EmfPlusObjectType::Image, 1, Embedded(3, file));
  const Bytes outer_file = PlusFile(outer);
  EXPECT_EQ(metafile::EmfBitmapCost(outer_file, outer_file.size(), 0).peak_bytes, one + 4 * one);
  // An image split over two records is counted once, from its first part.
  const std::uint16_t flags = std::uint16_t((unsigned(EmfPlusObjectType::Image) << 8) | 0x8000);
  EmfPlusRecords split;
  const Bytes total = W({std::uint32_t(image.size())});
  split.Raw(EmfPlus::DefineObject, flags, Cat(total, Bytes(image.begin(), image.begin() + 40)));
  split.Raw(EmfPlus::DefineObject, flags, Cat(total, Bytes(image.begin() + 40, image.end())));
  const Bytes split_file = PlusFile(split);
  EXPECT_EQ(metafile::EmfBitmapCost(split_file, split_file.size(), 0).work, 64 * 64 * kMetafileWorkPerBitmapPixel);
  // And drawn like the whole.
  split.Raw(EmfPlus::DrawImage, 0, Cat(Cat(W({0, 2}), Rect(0, 0, 64, 64)), Rect(0, 0, 100, 100)));
  ExpectPixels(Draw(PlusFile(split)), {{50, 50, kRed}});
}

TEST(EmfPlus, TheCostProbeCountsTheLayersEmbeddedMetafilesAreDrawnOn) {
  // Each embedded metafile is drawn on a layer of the surface it covers, at most 2^24
  // pixels, held while it is drawn; one it embeds is drawn on a layer of that one's, and
  // a third level is not drawn. The metafiles here hold no bitmaps of their own.
  const auto embedding = [](std::uint32_t format, const Bytes& inner) {
    EmfPlusRecords p;
    p.Object(EmfPlusObjectType::Image, 0, Embedded(format, inner));
    return PlusFile(p);
  };
  const Bytes plain = PlusFile(EmfPlusRecords());
  test_support::WmfBuilder w;
  w.Record(test_support::Wmf::SetBkMode, {1});
  const Bytes wmf = w.Finish(0, 0, 100, 100, 1440);
  const Bytes one = embedding(3, plain), two = embedding(3, one), three = embedding(3, two);
  const std::int64_t most = kMaxMetafileLayerPixels;
  struct Case {
    const char* name;
    Bytes file;
    std::int64_t surface;
    std::uint64_t layers;  // pixels held at once
  };
  const std::vector<Case> cases = {
      {"no embedding", plain, 98 * 98, 0},
      {"an EMF, on a thumbnail", one, 98 * 98, 98 * 98},
      {"a WMF", embedding(2, wmf), 98 * 98, 98 * 98},
      {"an EMF, on a surface past the layers' cap", one, 5000 * 5000, std::uint64_t(most)},
      {"two levels", two, 300 * 200, 2 * 300 * 200},
      {"two levels past the cap", two, 5000 * 5000, 2 * std::uint64_t(most)},
      {"three levels, the third not drawn", three, 300 * 200, 2 * 300 * 200},
  };
  for (const Case& c : cases) {
    const metafile::BitmapCost cost = metafile::EmfBitmapCost(c.file, c.file.size(), c.surface);
    EXPECT_TRUE(cost.complete) << c.name;
    EXPECT_EQ(cost.peak_bytes, c.layers * 4) << c.name;
  }
  // The probe counts them beside its surfaces (the surface and the raster copied from it).
  const DecodeProbe probe = ProbeMetafile(two, two.size(), 300, 200);
  EXPECT_EQ(probe.memory_bytes, two.size() + std::uint64_t(300 * 200) * 4 * (2 + 2));
}

}  // namespace
}  // namespace platform
