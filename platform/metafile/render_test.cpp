// Metafiles made record by record, drawn, and checked at points inside and outside each
// shape (away from the antialiased edges).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/limits.h"
#include "platform/metafile.h"
#include "platform/metafile/device_context.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/dib_charge.h"
#include "platform/metafile/free_slots.h"
#include "platform/testing/child_process.h"
#include "platform/testing/metafile_builder.h"
#include "platform/testing/raster_colours.h"

namespace platform {
namespace {

using test_support::ColourAt;
using test_support::HexColour;

using Bytes = std::vector<std::uint8_t>;
using test_support::Emf;
using test_support::EmfBuilder;
using test_support::FloatBits;
using test_support::Pack16;
using test_support::Wmf;
using test_support::WmfBuilder;

constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0;

struct Probe {
  int x, y;
  std::uint32_t colour;
};

void ExpectPixels(const Raster& r, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes) {
    ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < r.width && p.y < r.height) << p.x << "," << p.y;
    EXPECT_EQ(HexColour(ColourAt(r, p.x, p.y)), HexColour(p.colour)) << "at " << p.x << "," << p.y;
  }
}

TMetafile Load(const Bytes& bytes) {
  TMetafile m;
  m.LoadFromBytes(bytes);
  return m;
}

// WMF records used below (parameters in file order).
void WmfBrush(WmfBuilder& w, std::uint32_t colour) {
  w.Record(Wmf::CreateBrushIndirect, {0, int(colour & 0xFFFF), int(colour >> 16), 0});
}
void WmfNullPen(WmfBuilder& w) { w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0}); }
void WmfSelect(WmfBuilder& w, int index) { w.Record(Wmf::SelectObject, {index}); }
void WmfDelete(WmfBuilder& w, int index) { w.Record(Wmf::DeleteObject, {index}); }

// EMF records.
void EmfBrush(EmfBuilder& e, unsigned index, std::uint32_t colour) {
  e.Record(Emf::CreateBrushIndirect, {index, 0, colour, 0});
}
void EmfSelect(EmfBuilder& e, std::uint32_t index) { e.Record(Emf::SelectObject, {index}); }
constexpr std::uint32_t kNullPen = 0x80000008;

TEST(MetafileRender, WmfShapesAtTheirPlaces) {
  // A 100 × 100 box at 96 units per inch: one unit is one pixel at natural size.
  WmfBuilder w;
  WmfNullPen(w);  // object 0
  WmfSelect(w, 0);
  WmfBrush(w, kRed);  // 1
  WmfSelect(w, 1);
  w.Record(Wmf::Rectangle, {100, 50, 0, 0});  // RECTANGLE: the left half
  WmfBrush(w, kBlue);                         // 2
  WmfSelect(w, 2);
  w.Record(Wmf::Rectangle, {50, 100, 0, 50});  // the top right quarter
  WmfBrush(w, kGreen);                         // 3
  WmfSelect(w, 3);
  w.Record(Wmf::Ellipse, {95, 95, 55, 55});  // ELLIPSE in the bottom right quarter
  WmfDelete(w, 1);
  WmfBrush(w, kBlack);  // takes the freed slot 1
  WmfSelect(w, 1);
  w.Record(Wmf::Polygon, {3, 10, 40, 40, 40, 25, 10});  // POLYGON: a triangle in the top left
  const TMetafile m = Load(w.Finish(0, 0, 100, 100, 96));
  ASSERT_EQ(m.Width(), 100);
  const Raster r = m.Render();
  ASSERT_EQ(r.width, 100);
  ASSERT_EQ(r.height, 100);
  ExpectPixels(r, {
                      {10, 80, kRed},  // left half
                      {45, 60, kRed},
                      {75, 25, kBlue},   // top right quarter
                      {75, 75, kGreen},  // ellipse centre
                      {57, 57, kWhite},  // ellipse box corner, outside the ellipse
                      {93, 93, kWhite},
                      {75, 58, kGreen},  // just inside its top
                      {25, 30, kBlack},  // triangle
                      {12, 15, kRed},    // beside the triangle's slanted sides
                      {38, 15, kRed},
                  });
}

TEST(MetafileRender, DrawnAtTheSizeAsked) {
  // The left half red, the right blue, drawn at several sizes: the box always fills it.
  WmfBuilder w;
  WmfNullPen(w);
  WmfSelect(w, 0);
  WmfBrush(w, kRed);
  WmfSelect(w, 1);
  w.Record(Wmf::Rectangle, {1000, 500, 0, 0});
  WmfBrush(w, kBlue);
  WmfSelect(w, 2);
  w.Record(Wmf::Rectangle, {1000, 1000, 0, 500});
  const TMetafile m = Load(w.Finish(0, 0, 1000, 1000, 1440));
  EXPECT_EQ(m.Width(), 67);
  for (const auto& [width, height] : {std::pair{98, 98}, {200, 20}, {7, 300}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Raster r = m.RenderAt(width, height);
    ASSERT_EQ(r.width, width);
    ASSERT_EQ(r.height, height);
    ASSERT_EQ(r.bgra.size(), std::size_t(width) * height * 4);
    if (width < 4) continue;
    ExpectPixels(r, {{width / 4, height / 2, kRed}, {width * 3 / 4, height / 2, kBlue}});
  }
  // A part of the picture: the columns 40..59 of a 100-wide drawing.
  const Raster part = m.RenderPart(100, 10, 40, 0, 20, 10);
  ASSERT_EQ(part.width, 20);
  ExpectPixels(part, {{5, 5, kRed}, {15, 5, kBlue}});
  EXPECT_TRUE(m.RenderAt(0, 10).bgra.empty());
  EXPECT_EQ(m.RenderPart(100, 10, 95, 0, 20, 10).width, 5);  // cut to the drawing
}

TEST(MetafileRender, WmfWindowMapsOntoTheBox) {
  // A 50 × 50 rectangle at (0, 0) under different windows of a 100 × 100 box.
  const struct {
    const char* name;
    int org_x, org_y, ext_x, ext_y;
    std::initializer_list<Probe> probes;
  } cases[] = {
      {"window as the box", 0, 0, 100, 100, {{25, 25, kRed}, {75, 75, kWhite}, {75, 25, kWhite}}},
      {"window twice the box", 0, 0, 200, 200, {{12, 12, kRed}, {37, 37, kWhite}, {60, 10, kWhite}}},
      {"window half the box", 0, 0, 50, 50, {{25, 25, kRed}, {75, 75, kRed}, {99, 0, kRed}}},
      {"window moved", -50, -50, 100, 100, {{75, 75, kRed}, {25, 25, kWhite}, {55, 95, kRed}}},
      {"window stretched in x", 0, 0, 200, 100, {{12, 40, kRed}, {12, 60, kWhite}, {37, 10, kWhite}}},
      {"y axis up", 0, 100, 100, -100, {{25, 75, kRed}, {25, 25, kWhite}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder w;
    w.Record(Wmf::SetWindowOrg, {c.org_y, c.org_x});  // SETWINDOWORG y, x
    w.Record(Wmf::SetWindowExt, {c.ext_y, c.ext_x});  // SETWINDOWEXT y, x
    WmfNullPen(w);
    WmfSelect(w, 0);
    WmfBrush(w, kRed);
    WmfSelect(w, 1);
    w.Record(Wmf::Rectangle, {50, 50, 0, 0});
    ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96)).Render(), c.probes);
  }
}

TEST(MetafileRender, WmfViewportAndMapModeWorkWithinTheFrame) {
  // A box of 100 × 100 units at 96 dpi: a device of 100 × 100 pixels, drawn at that size.
  // The window starts as the box and the viewport as the device; a red rectangle from
  // (0, 0) to (50, 50).
  const struct {
    const char* name;
    std::vector<std::pair<Wmf, std::vector<int>>> setup;  // parameters in file order
    std::initializer_list<Probe> probes;
  } cases[] = {
      {"the window alone", {}, {{25, 25, kRed}, {75, 75, kWhite}}},
      {"viewport origin moved", {{Wmf::SetViewportOrg, {50, 50}}}, {{75, 75, kRed}, {25, 25, kWhite}}},
      {"viewport origin offset twice",
       {{Wmf::OffsetViewportOrg, {0, 30}}, {Wmf::OffsetViewportOrg, {0, 20}}},
       {{75, 25, kRed}, {25, 25, kWhite}}},
      {"viewport extent halved", {{Wmf::SetViewportExt, {50, 50}}}, {{12, 12, kRed}, {37, 37, kWhite}}},
      {"viewport extent scaled by 2/1 in x",
       {{Wmf::ScaleViewportExt, {1, 1, 1, 2}}},
       {{75, 25, kRed}, {25, 75, kWhite}}},
      {"MM_TEXT: a unit a device pixel",
       {{Wmf::SetMapMode, {1}}, {Wmf::SetWindowExt, {1000, 1000}}},
       {{25, 25, kRed}, {75, 75, kWhite}}},
      {"MM_LOMETRIC: 0.1 mm, y up, from the viewport origin",
       {{Wmf::SetMapMode, {2}}, {Wmf::SetViewportOrg, {100, 0}}},
       {{25, 95, kWhite}, {1, 98, kRed}, {1, 92, kRed}, {1, 80, kWhite}}},
      {"MM_ISOTROPIC keeps units square",
       {{Wmf::SetMapMode, {7}}, {Wmf::SetWindowExt, {100, 100}}, {Wmf::SetViewportExt, {100, 50}}},
       {{12, 12, kRed}, {37, 37, kWhite}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder w;
    for (const auto& [function, params] : c.setup) {
      Bytes b;
      for (int v : params) PutLe16(b, unsigned(v) & 0xFFFF);
      w.Raw(function, b);
    }
    WmfNullPen(w);
    WmfSelect(w, 0);
    WmfBrush(w, kRed);
    WmfSelect(w, 1);
    w.Record(Wmf::Rectangle, {50, 50, 0, 0});
    ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96)).Render(), c.probes);
  }
}

TEST(MetafileRender, WmfViewportIsInTheUnitsOfTheBox) {
  // A box of 1000 units at 1000 an inch (96 pixels), a window of 100 × 100 onto a viewport
  // of 500 × 500 units: a rectangle from (0, 0) to (50, 50) fills a quarter of the width.
  WmfBuilder w;
  w.Record(Wmf::SetMapMode, {8});
  w.Record(Wmf::SetWindowExt, {100, 100});
  w.Record(Wmf::SetViewportExt, {500, 500});
  WmfNullPen(w);
  WmfSelect(w, 0);
  WmfBrush(w, kRed);
  WmfSelect(w, 1);
  w.Record(Wmf::Rectangle, {50, 50, 0, 0});
  const TMetafile m = Load(w.Finish(0, 0, 1000, 1000, 1000));
  ASSERT_EQ(m.Width(), 96);
  ExpectPixels(m.Render(), {{12, 12, kRed}, {30, 12, kWhite}, {12, 30, kWhite}});
}

TEST(MetafileRender, PlainWmfFillsThePictureWithItsFrame) {
  // RECTANGLE bottom, right, top, left; a red one in the top left quarter of each frame.
  const struct {
    const char* name;
    std::vector<std::pair<Wmf, std::vector<int>>> records;
  } cases[] = {
      {"its window",
       {{Wmf::SetWindowOrg, {100, 100}}, {Wmf::SetWindowExt, {200, 200}}, {Wmf::Rectangle, {200, 200, 100, 100}}}},
      {"what it draws",
       {{Wmf::Rectangle, {50, 50, 0, 0}},
        {Wmf::CreateBrushIndirect, {1, 0, 0, 0}},
        {Wmf::SelectObject, {2}},
        {Wmf::Rectangle, {100, 100, 0, 0}}}},
      {"what it draws in MM_HIMETRIC, y up",
       {{Wmf::SetMapMode, {3}},
        {Wmf::Rectangle, {500, 500, 1000, 0}},
        {Wmf::CreateBrushIndirect, {1, 0, 0, 0}},
        {Wmf::SelectObject, {2}},
        {Wmf::Rectangle, {0, 1000, 1000, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder w;
    WmfBrush(w, kRed);
    WmfSelect(w, 0);
    w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});
    WmfSelect(w, 1);
    for (const auto& [function, params] : c.records) {
      Bytes b;
      for (int v : params) PutLe16(b, unsigned(v) & 0xFFFF);
      w.Raw(function, b);
    }
    const Bytes placeable = w.Finish(0, 0, 1, 1, 96, 3);
    const Raster r = Load(Bytes(placeable.begin() + 22, placeable.end())).RenderAt(40, 40);
    ExpectPixels(r, {{10, 10, kRed}, {30, 10, kWhite}, {10, 30, kWhite}, {30, 30, kWhite}});
  }
}

/// The ink across the middle row of `r`, in pixels: how wide a black vertical line
/// crossing it is drawn.
double InkAcrossTheMiddle(const Raster& r) {
  double ink = 0;
  for (int x = 0; x < r.width; ++x) ink += (255 - int(ColourAt(r, x, r.height / 2) & 0xFF)) / 255.0;
  return ink;
}

TEST(MetafileRender, PensThinnerThanADevicePixel) {
  // A black vertical line across a 1000-pixel-wide EMF device, drawn at 1000 (a device
  // pixel a surface pixel) and at 100 (a tenth of one).
  const struct {
    const char* name;
    std::uint32_t style;
    std::int32_t width;  // logical
    float world;         // world transform scale
    int side;            // surface
    double ink;          // the line's width on the surface
  } cases[] = {
      {"zero width at the device's size: a pixel", 0, 0, 1, 1000, 1},
      {"zero width on a tenth of it: a tenth of a pixel", 0, 0, 1, 100, 0.1},
      {"width 1 under a scale of 1/8, on a tenth: a tenth of a pixel", 0x10200, 1, 0.125f, 100, 0.1},
      {"width 1 under a scale of 8: 8 device pixels", 0x10200, 1, 8, 100, 0.8},
      {"30 device pixels on a tenth: 3 pixels", 0, 30, 1, 100, 3},
      {"zero width drawn larger than the device: a pixel still", 0, 0, 1, 2000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder e;
    e.Record(Emf::SetWorldTransform, {FloatBits(c.world), 0, 0, FloatBits(c.world), 0, 0});
    // EXTCREATEPEN: index, no DIB, style, width, solid brush, colour, hatch, no entries.
    e.Record(Emf::ExtCreatePen, {1, 0, 0, 0, 0, c.style, std::uint32_t(c.width), 0, kBlack, 0, 0});
    EmfSelect(e, 1);
    const auto at = [&](double device) { return std::uint32_t(std::lround(device / c.world)); };
    e.Record(Emf::MoveToEx, {at(505), 0});
    e.Record(Emf::LineTo, {at(505), at(1000)});
    EXPECT_NEAR(InkAcrossTheMiddle(Load(e.Finish(0, 0, 10000, 10000)).RenderAt(c.side, c.side)), c.ink,
                0.15 * c.ink + 0.02);
  }
  // Under a mapping that stretches y ten times more than x, a zero-width pen is still one
  // pixel wide across and along: a vertical line and a horizontal one, each turned into a
  // column by a quarter turn of the picture read back.
  for (const bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    EmfBuilder e;
    e.Record(Emf::SetMapMode, {8});
    e.Record(Emf::SetWindowExtEx, {1000, 100});
    e.Record(Emf::SetViewportExtEx, {1000, 1000});
    e.Record(Emf::CreatePen, {1, 0, 0, 0, kBlack});
    EmfSelect(e, 1);
    e.Record(Emf::MoveToEx, {vertical ? 505u : 0u, vertical ? 0u : 50u});
    e.Record(Emf::LineTo, {vertical ? 505u : 1000u, vertical ? 100u : 50u});
    Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(1000, 1000);
    if (!vertical) {  // the middle column instead of the middle row
      Raster column = r;
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
          std::memcpy(&column.bgra[(std::size_t(x) * std::size_t(r.width) + std::size_t(y)) * 4],
                      &r.bgra[(std::size_t(y) * std::size_t(r.width) + std::size_t(x)) * 4], 4);
      r = column;
    }
    EXPECT_NEAR(InkAcrossTheMiddle(r), 1, 0.15);
  }
  // A placeable WMF's device is the one its units are of: 1000 units at 96 dpi, drawn at
  // 100, is ten device pixels a surface pixel; so is 1000 units at 1000 an inch drawn at
  // its natural size, 96 pixels.
  {
    WmfBuilder w;
    w.Record(Wmf::CreatePenIndirect, {0, 0, 0, 0, 0});
    WmfSelect(w, 0);
    w.Record(Wmf::MoveTo, {0, 505});
    w.Record(Wmf::LineTo, {1000, 505});
    const TMetafile fine = Load(w.Finish(0, 0, 1000, 1000, 1000));
    ASSERT_EQ(fine.Width(), 96);
    EXPECT_NEAR(InkAcrossTheMiddle(fine.Render()), 0.096, 0.035);
  }
  // A WMF's device is the picture at its natural size: 1000 units at 96 dpi, drawn at 100.
  WmfBuilder w;
  w.Record(Wmf::CreatePenIndirect, {0, 0, 0, 0, 0});
  WmfSelect(w, 0);
  w.Record(Wmf::MoveTo, {0, 505});
  w.Record(Wmf::LineTo, {1000, 505});
  const TMetafile m = Load(w.Finish(0, 0, 1000, 1000, 96));
  EXPECT_NEAR(InkAcrossTheMiddle(m.RenderAt(100, 100)), 0.1, 0.035);
  EXPECT_NEAR(InkAcrossTheMiddle(m.Render()), 1, 0.15);
}

TEST(MetafileRender, ThinLinesUnderRasterOperationsChangePixelsByTheirCover) {
  // A zero-width R2_XORPEN line of white across a black 1000-pixel device: at the device's
  // size it turns a pixel of its row white; on a tenth of it, a tenth of a pixel wide, it
  // brightens the pixels it crosses by about a tenth.
  for (const auto& [side, ink] : {std::pair{1000, 1.0}, std::pair{100, 0.1}}) {
    SCOPED_TRACE(side);
    EmfBuilder e;
    e.Record(Emf::SelectObject, {0x80000004});  // BLACK_BRUSH
    e.Record(Emf::SelectObject, {kNullPen});
    e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
    e.Record(Emf::SetRop2, {7});
    e.Record(Emf::CreatePen, {1, 0, 0, 0, kWhite});
    EmfSelect(e, 1);
    e.Record(Emf::MoveToEx, {505, 0});
    e.Record(Emf::LineTo, {505, 1000});
    const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(side, side);
    // The white across the middle row: the line's width on the surface.
    EXPECT_NEAR(1 * r.width - InkAcrossTheMiddle(r), ink, 0.15 * ink + 0.02);
  }
}

TEST(MetafileRender, AnEmfLongerThanItsFilePlaysTheRecordsItHolds) {
  EmfBuilder e;
  e.Record(Emf::SelectObject, {kNullPen});
  EmfBrush(e, 1, kRed);
  EmfSelect(e, 1);
  e.Record(Emf::Rectangle, {0, 0, 500, 1000});
  Bytes bytes = e.Finish(0, 0, 10000, 10000);
  StoreLe32(&bytes[48], std::uint32_t(bytes.size()) + 5000);  // nBytes past the end
  ExpectPixels(Load(bytes).RenderAt(100, 100), {{25, 50, kRed}, {75, 50, kWhite}});
}

/// WMF CREATEPALETTE of these colours: start 0x0300, count, PALETTEENTRY values (red,
/// green, blue, flags), from COLORREFs.
void WmfPalette(WmfBuilder& w, std::initializer_list<std::uint32_t> colours, int count = -1) {
  Bytes b;
  PutLe16(b, 0x300);
  PutLe16(b, count < 0 ? unsigned(colours.size()) : unsigned(count));
  for (std::uint32_t c : colours) PutLe32(b, c & 0xFFFFFF);
  w.Raw(Wmf::CreatePalette, b);
}

TEST(MetafileRender, PaletteIndexesThroughTheSelectedPalette) {
  // A rectangle filled with a brush of `colour` after the records of each case; the brush
  // is made before the palette records, as GDI resolves the index when it draws.
  using Records = std::function<void(WmfBuilder&)>;
  const struct {
    const char* name;
    std::uint32_t colour;
    Records records;
    std::uint32_t drawn;
  } cases[] = {
      {"no palette: the system colours", 0x0100000D, [](WmfBuilder&) {}, kRed},
      {"no palette, an index past them: the first", 0x01000050, [](WmfBuilder&) {}, kBlack},
      {"PALETTERGB: the colour itself", 0x0200FF00, [](WmfBuilder&) {}, kGreen},
      {"the selected palette", 0x01000001,
       [](WmfBuilder& w) {
         WmfPalette(w, {kRed, kBlue});
         w.Record(Wmf::SelectPalette, {1});
         w.Record(Wmf::RealizePalette, {});
       },
       kBlue},
      {"entries set after it was selected", 0x01000001,
       [](WmfBuilder& w) {
         WmfPalette(w, {kRed, kBlue});
         w.Record(Wmf::SelectPalette, {1});
         w.Record(Wmf::SetPalEntries, {1, 1, 0xFF00, 0});  // entry 1: green
       },
       kGreen},
      {"entries animated", 0x01000000,
       [](WmfBuilder& w) {
         WmfPalette(w, {kRed, kBlue});
         w.Record(Wmf::SelectPalette, {1});
         w.Record(Wmf::AnimatePalette, {0, 1, 0xFF00, 0});
       },
       kGreen},
      {"resized below the index: the first entry", 0x01000001,
       [](WmfBuilder& w) {
         WmfPalette(w, {kRed, kBlue});
         w.Record(Wmf::SelectPalette, {1});
         w.Record(Wmf::ResizePalette, {1});
       },
       kRed},
      {"a count past the entries the record holds", 0x01000001,
       [](WmfBuilder& w) {
         WmfPalette(w, {kBlue}, 1000);
         w.Record(Wmf::SelectPalette, {1});
       },
       kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder w;
    WmfBrush(w, c.colour);
    c.records(w);
    WmfSelect(w, 0);
    w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});
    WmfSelect(w, 2);
    w.Record(Wmf::Rectangle, {10, 10, 0, 0});
    ExpectPixels(Load(w.Finish(0, 0, 10, 10, 96)).Render(), {{5, 5, c.drawn}});
  }
}

TEST(MetafileRender, EmfPalettesByTheirIndex) {
  // CREATEPALETTE index, version and count, entries; SETPALETTEENTRIES index, start,
  // count, entries; SELECTPALETTE of DEFAULT_PALETTE (stock object 15).
  const struct {
    const char* name;
    bool set_entries, default_palette;
    std::uint32_t drawn;
  } cases[] = {
      {"the selected palette", false, false, kBlue},
      {"its entries set through its index", true, false, kGreen},
      {"the default palette selected again", false, true, 0x000080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder e;
    e.Record(Emf::CreatePalette, {2, 0x300 | (2u << 16), kRed, kBlue});
    e.Record(Emf::SelectPalette, {2});
    if (c.set_entries) e.Record(Emf::SetPaletteEntries, {2, 1, 1, kGreen});
    if (c.default_palette) e.Record(Emf::SelectPalette, {0x8000000F});
    e.Record(Emf::SelectObject, {kNullPen});
    EmfBrush(e, 1, 0x01000001);
    EmfSelect(e, 1);
    e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
    ExpectPixels(Load(e.Finish(0, 0, 10000, 10000)).RenderAt(10, 10), {{5, 5, c.drawn}});
  }
}

TEST(MetafileDrawingWork, PalettesGrownAgainAndAgainEndTheDrawing) {
  // Each growth to 65 535 entries is charged; shrinking frees nothing of the budget. A
  // rectangle after a few growths is drawn, after many it is not.
  for (const auto& [growths, drawn] : {std::pair{10, true}, std::pair{200, false}}) {
    SCOPED_TRACE(growths);
    WmfBuilder w;
    WmfPalette(w, {kRed});
    w.Record(Wmf::SelectPalette, {0});
    for (int i = 0; i < growths; ++i) {
      w.Record(Wmf::ResizePalette, {0xFFFF});
      w.Record(Wmf::ResizePalette, {1});
    }
    WmfBrush(w, kRed);
    WmfSelect(w, 1);
    w.Record(Wmf::Rectangle, {10, 10, 0, 0});
    ExpectPixels(Load(w.Finish(0, 0, 10, 10, 96)).Render(), {{5, 5, drawn ? kRed : kWhite}});
  }
}

/// An RGNDATA of these rectangles (left, top, right, bottom; right and bottom outside).
Bytes RgnData(std::initializer_list<std::array<int, 4>> rects) {
  Bytes b;
  for (std::uint32_t v : {32u, 1u, std::uint32_t(rects.size()), std::uint32_t(16 * rects.size()), 0u, 0u, 0u, 0u})
    PutLe32(b, v);
  for (const auto& r : rects)
    for (int v : r) PutLe32(b, std::uint32_t(v));
  return b;
}

/// An EMF region record: `fields` after the bounds, then the RGNDATA's size and the data.
void EmfRegion(EmfBuilder& e, Emf type, std::initializer_list<std::uint32_t> fields, const Bytes& rgn) {
  Bytes body;
  for (int i = 0; i < 4; ++i) PutLe32(body, 0);  // bounds: not read
  PutLe32(body, std::uint32_t(rgn.size()));
  for (std::uint32_t f : fields) PutLe32(body, f);
  body.insert(body.end(), rgn.begin(), rgn.end());
  e.Raw(type, body);
}

TEST(MetafileRender, EmfRegionsFilledFramedInvertedAndPainted) {
  // Device pixels of a 1000-pixel device drawn at 100: a region of two squares, (0, 0) to
  // (400, 400) and (600, 600) to (1000, 1000).
  const Bytes two = RgnData({{0, 0, 400, 400}, {600, 600, 1000, 1000}});
  using Records = std::function<void(EmfBuilder&)>;
  const struct {
    const char* name;
    Records records;
    std::initializer_list<Probe> probes;
  } cases[] = {
      {"FILLRGN with a brush of the table",
       [&](EmfBuilder& e) {
         EmfBrush(e, 1, kRed);
         EmfRegion(e, Emf::FillRgn, {1}, two);
       },
       {{20, 20, kRed}, {80, 80, kRed}, {50, 50, kWhite}, {80, 20, kWhite}}},
      {"FILLRGN with a stock brush",
       [&](EmfBuilder& e) { EmfRegion(e, Emf::FillRgn, {0x80000004}, two); },
       {{20, 20, kBlack}, {50, 50, kWhite}}},
      {"FILLRGN with no brush: nothing",
       [&](EmfBuilder& e) { EmfRegion(e, Emf::FillRgn, {9}, two); },
       {{20, 20, kWhite}}},
      {"PAINTRGN with the selected brush",
       [&](EmfBuilder& e) {
         EmfBrush(e, 1, kBlue);
         EmfSelect(e, 1);
         EmfRegion(e, Emf::PaintRgn, {}, two);
       },
       {{20, 20, kBlue}, {80, 80, kBlue}, {50, 50, kWhite}}},
      {"INVERTRGN",
       [&](EmfBuilder& e) { EmfRegion(e, Emf::InvertRgn, {}, two); },
       {{20, 20, kBlack}, {80, 80, kBlack}, {50, 50, kWhite}}},
      {"FRAMERGN 100 device pixels wide, 50 high",
       [&](EmfBuilder& e) {
         EmfBrush(e, 1, kGreen);
         EmfRegion(e, Emf::FrameRgn, {1, 100, 50}, two);
       },
       {{5, 20, kGreen},
        {35, 20, kGreen},
        {20, 2, kGreen},
        {20, 20, kWhite},
        {15, 8, kWhite},
        {80, 97, kGreen},
        {50, 50, kWhite}}},
      {"rectangles at the ends of the integers, and a frame as wide",
       [&](EmfBuilder& e) {
         const int lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
         const Bytes huge = RgnData({{lo, lo, hi, hi}, {lo, 0, hi, 10}});
         EmfBrush(e, 1, kRed);
         EmfRegion(e, Emf::FrameRgn, {1, std::uint32_t(lo), std::uint32_t(lo)}, huge);
         EmfRegion(e, Emf::FillRgn, {1}, huge);
       },
       {{50, 50, kRed}, {0, 0, kRed}}},
      {"a count past the rectangles the record holds",
       [&](EmfBuilder& e) {
         Bytes lying = RgnData({{0, 0, 400, 400}});
         StoreLe32(&lying[8], 1000000);
         EmfBrush(e, 1, kRed);
         EmfRegion(e, Emf::FillRgn, {1}, lying);
       },
       {{20, 20, kRed}, {80, 80, kWhite}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder e;
    c.records(e);
    ExpectPixels(Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100), c.probes);
  }
}

/// WMF CREATEREGION of one scan per rectangle (left, top, right, bottom).
void WmfRegion(WmfBuilder& w, std::initializer_list<std::array<int, 4>> rects, int scans = -1) {
  Bytes b;
  for (unsigned v : {0u, 6u, 0u, 0u, 0u, unsigned(scans < 0 ? int(rects.size()) : scans), 2u, 0u, 0u, 0u, 0u})
    PutLe16(b, v);
  for (const auto& r : rects)
    for (int v : {2, r[1], r[3], r[0], r[2], 2}) PutLe16(b, unsigned(v) & 0xFFFF);
  w.Raw(Wmf::CreateRegion, b);
}

TEST(MetafileRender, WmfRegionsDrawnAndSelectedAsTheClip) {
  // Logical units of a 100 × 100 box; slot 0 the null pen, 1 a red brush, 2 the region of
  // two squares (0, 0)–(40, 40) and (60, 60)–(100, 100).
  using Records = std::function<void(WmfBuilder&)>;
  const struct {
    const char* name;
    Records records;
    std::initializer_list<Probe> probes;
  } cases[] = {
      {"FILLREGION",
       [](WmfBuilder& w) {
         w.Record(Wmf::FillRegion, {2, 1});
       },
       {{20, 20, kRed}, {80, 80, kRed}, {50, 50, kWhite}}},
      {"PAINTREGION with the selected brush",
       [](WmfBuilder& w) {
         WmfSelect(w, 1);
         w.Record(Wmf::PaintRegion, {2});
       },
       {{20, 20, kRed}, {80, 80, kRed}, {50, 50, kWhite}}},
      {"INVERTREGION", [](WmfBuilder& w) { w.Record(Wmf::InvertRegion, {2}); }, {{20, 20, kBlack}, {50, 50, kWhite}}},
      {"FRAMEREGION 10 wide, 5 high",
       [](WmfBuilder& w) {
         w.Record(Wmf::FrameRegion, {2, 1, 5, 10});
       },
       {{5, 20, kRed}, {35, 20, kRed}, {20, 2, kRed}, {20, 20, kWhite}, {15, 8, kWhite}}},
      {"SELECTCLIPREGION cuts what follows",
       [](WmfBuilder& w) {
         w.Record(Wmf::SelectClipRegion, {2});
         WmfSelect(w, 1);
         w.Record(Wmf::Rectangle, {100, 100, 0, 0});
       },
       {{20, 20, kRed}, {80, 80, kRed}, {50, 50, kWhite}, {80, 20, kWhite}}},
      {"SELECTCLIPREGION of a slot without a region: no clip",
       [](WmfBuilder& w) {
         w.Record(Wmf::SelectClipRegion, {2});
         w.Record(Wmf::SelectClipRegion, {0});
         WmfSelect(w, 1);
         w.Record(Wmf::Rectangle, {100, 100, 0, 0});
       },
       {{20, 20, kRed}, {50, 50, kRed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder w;
    WmfNullPen(w);
    WmfSelect(w, 0);
    WmfBrush(w, kRed);
    WmfRegion(w, {{0, 0, 40, 40}, {60, 60, 100, 100}});
    c.records(w);
    ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96)).Render(), c.probes);
  }
  // A region whose scan count runs past its record keeps the scans it holds.
  WmfBuilder w;
  WmfNullPen(w);
  WmfBrush(w, kRed);
  WmfRegion(w, {{0, 0, 40, 40}}, 60000);
  w.Record(Wmf::FillRegion, {2, 1});
  ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96)).Render(), {{20, 20, kRed}, {50, 50, kWhite}});
}

TEST(MetafileDrawingWork, AFrameOfManyRectanglesIsChargedBeforeItIsMade) {
  // The frame unites its rectangles one by one: 20 000 of them would pass the budget, and
  // the drawing ends there; 100 are framed, and what follows is drawn.
  for (const auto& [count, drawn] : {std::pair{100, true}, std::pair{20000, false}}) {
    SCOPED_TRACE(count);
    Bytes rgn = RgnData({});
    StoreLe32(&rgn[8], std::uint32_t(count));
    for (int i = 0; i < count; ++i)
      for (int v : {2 * (i % 400), 2 * (i / 400), 2 * (i % 400) + 1, 2 * (i / 400) + 1}) PutLe32(rgn, std::uint32_t(v));
    EmfBuilder e;
    EmfRegion(e, Emf::FrameRgn, {0x80000004, 1, 1}, rgn);
    e.Record(Emf::SelectObject, {kNullPen});
    EmfBrush(e, 1, kRed);
    EmfSelect(e, 1);
    e.Record(Emf::Rectangle, {0, 500, 1000, 1000});
    ExpectPixels(Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100), {{50, 80, drawn ? kRed : kWhite}});
  }
}

TEST(MetafileRender, EmfFrameMappingModesAndWorldTransform) {
  // Frame 100 × 100 mm on a reference device of 10 pixels per mm, drawn at 100 × 100:
  // one surface pixel is 10 device pixels, or 1 mm.
  const struct {
    const char* name;
    std::vector<std::pair<Emf, std::vector<std::uint32_t>>> setup;
    std::int32_t l, t, r, b;  // the rectangle, logical
    std::initializer_list<Probe> probes;
  } cases[] = {
      {"device pixels", {}, 0, 0, 500, 1000, {{25, 50, kRed}, {75, 50, kWhite}}},
      {"MM_LOMETRIC: 0.1 mm, y up",
       {{Emf::SetMapMode, {2}}},
       100,
       -100,
       300,
       -300,
       {{20, 20, kRed}, {5, 20, kWhite}, {20, 35, kWhite}}},
      {"MM_HIMETRIC with the viewport origin moved",
       {{Emf::SetMapMode, {3}}, {Emf::SetViewportOrgEx, {500, 500}}},
       0,
       0,
       1000,
       1000,
       {{55, 45, kRed}, {55, 55, kWhite}, {45, 45, kWhite}}},
      {"MM_ANISOTROPIC window and viewport",
       {{Emf::SetMapMode, {8}}, {Emf::SetWindowExtEx, {10, 10}}, {Emf::SetViewportExtEx, {1000, 500}}},
       0,
       0,
       5,
       5,
       {{25, 10, kRed}, {75, 10, kWhite}, {25, 40, kWhite}}},
      {"MM_ISOTROPIC keeps units square",
       {{Emf::SetMapMode, {7}}, {Emf::SetWindowExtEx, {10, 10}}, {Emf::SetViewportExtEx, {1000, 500}}},
       0,
       0,
       10,
       10,
       {{25, 25, kRed}, {75, 25, kWhite}, {25, 75, kWhite}}},
      {"world transform: scale 2 and move",
       {{Emf::SetWorldTransform, {FloatBits(2), 0, 0, FloatBits(2), FloatBits(300), FloatBits(0)}}},
       0,
       0,
       100,
       100,
       {{40, 10, kRed}, {25, 10, kWhite}, {40, 25, kWhite}}},
      {"world transform: a quarter turn, modified twice",
       {{Emf::ModifyWorldTransform, {FloatBits(0), FloatBits(1), FloatBits(-1), FloatBits(0), 0, 0, 4}},
        {Emf::ModifyWorldTransform, {FloatBits(1), 0, 0, FloatBits(1), FloatBits(1000), FloatBits(0), 3}}},
       0,
       0,
       500,
       200,
       {{90, 25, kRed}, {70, 25, kWhite}, {90, 75, kWhite}}},
      {"world transform reset",
       {{Emf::SetWorldTransform, {FloatBits(9), 0, 0, FloatBits(9), 0, 0}},
        {Emf::ModifyWorldTransform, {0, 0, 0, 0, 0, 0, 1}}},
       0,
       0,
       500,
       500,
       {{25, 25, kRed}, {75, 75, kWhite}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder e;
    for (const auto& [type, fields] : c.setup) {
      Bytes body;
      for (std::uint32_t f : fields) PutLe32(body, f);
      e.Raw(type, body);
    }
    EmfSelect(e, kNullPen);
    EmfBrush(e, 1, kRed);
    EmfSelect(e, 1);
    e.Record(Emf::Rectangle, {std::uint32_t(c.l), std::uint32_t(c.t), std::uint32_t(c.r), std::uint32_t(c.b)});
    const TMetafile m = Load(e.Finish(0, 0, 10000, 10000));
    EXPECT_EQ(m.Width(), 378);
    ExpectPixels(m.RenderAt(100, 100), c.probes);
  }
}

TEST(MetafileRender, EmfPathOfBeziersFilledAndStroked) {
  // A circle of four Béziers around (500, 500), radius 400 device pixels, closed and
  // filled; then the same path as an outline only, in blue, 60 pixels wide.
  auto circle = [](EmfBuilder& e) {
    e.Record(Emf::BeginPath, {});
    e.Record(Emf::MoveToEx, {900, 500});
    e.Record(Emf::PolyBezierTo16, {0, 0, 0, 0, 12,  // POLYBEZIERTO16: bounds, count, points
                                   Pack16(900, 721), Pack16(721, 900), Pack16(500, 900), Pack16(279, 900),
                                   Pack16(100, 721), Pack16(100, 500), Pack16(100, 279), Pack16(279, 100),
                                   Pack16(500, 100), Pack16(721, 100), Pack16(900, 279), Pack16(900, 500)});
    e.Record(Emf::CloseFigure, {});
    e.Record(Emf::EndPath, {});
  };
  EmfBuilder e;
  EmfSelect(e, kNullPen);
  EmfBrush(e, 1, kGreen);
  EmfSelect(e, 1);
  circle(e);
  e.Record(Emf::FillPath, {0, 0, 0, 0});           // FILLPATH
  e.Record(Emf::CreatePen, {2, 0, 60, 0, kBlue});  // CREATEPEN solid, 60 wide
  EmfSelect(e, 2);
  e.Record(Emf::SetMapMode, {1});
  e.Record(Emf::SetMiterLimit, {10});
  circle(e);
  e.Record(Emf::StrokePath, {0, 0, 0, 0});  // STROKEPATH
  const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100);
  ExpectPixels(r, {
                      {50, 50, kGreen},  // centre
                      {50, 20, kGreen},
                      {50, 10, kBlue},  // on the outline (radius 40 ± 3)
                      {90, 50, kBlue},
                      {5, 5, kWhite},  // corners, outside the circle
                      {95, 95, kWhite},
                      {18, 18, kWhite},
                  });
}

TEST(MetafileRender, PolyPolygonsAreClosedAndFilledAndPolyPolylinesStayOpen) {
  // POLYPOLYGON16: two squares (top left, bottom right) filled red; the third count runs
  // past the points and ends the list. POLYPOLYLINE16: the same two squares' outlines in a
  // wide blue pen, left open: the side that would close each is not drawn.
  const std::initializer_list<std::uint32_t> squares = {Pack16(100, 100), Pack16(400, 100), Pack16(400, 400),
                                                        Pack16(100, 400), Pack16(600, 600), Pack16(900, 600),
                                                        Pack16(900, 900), Pack16(600, 900)};
  for (const bool polygon : {true, false}) {
    SCOPED_TRACE(polygon ? "polygon" : "polyline");
    EmfBuilder e;
    EmfSelect(e, kNullPen);
    EmfBrush(e, 1, kRed);
    EmfSelect(e, 1);
    if (!polygon) {
      e.Record(Emf::CreatePen, {2, 0, 60, 0, kBlue});  // CREATEPEN solid, 60 wide
      EmfSelect(e, 2);
    }
    std::vector<std::uint32_t> fields = {0, 0, 0, 0, 3, 8, 4, 4, 1000};
    fields.insert(fields.end(), squares);
    Bytes body;
    for (std::uint32_t v : fields) PutLe32(body, v);
    e.Raw(polygon ? Emf::PolyPolygon16 : Emf::PolyPolyline16, body);
    const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100);
    if (polygon) {
      ExpectPixels(r, {{25, 25, kRed}, {75, 75, kRed}, {50, 50, kWhite}, {25, 75, kWhite}, {75, 25, kWhite}});
    } else {
      // Top, right and bottom sides of each square drawn; its left side (the closing one) not.
      ExpectPixels(r, {{25, 10, kBlue},
                       {40, 25, kBlue},
                       {25, 40, kBlue},
                       {10, 25, kWhite},
                       {25, 25, kWhite},
                       {75, 60, kBlue},
                       {90, 75, kBlue},
                       {60, 75, kWhite}});
    }
  }
}

TEST(MetafileRender, ClipRectanglesAndSavedStates) {
  // A full-surface fill under different clips; SaveDC / RestoreDC bring the clip back.
  WmfBuilder w;
  WmfNullPen(w);
  WmfSelect(w, 0);
  WmfBrush(w, kRed);
  WmfSelect(w, 1);
  w.Record(Wmf::SaveDc, {});                         // SAVEDC
  w.Record(Wmf::IntersectClipRect, {50, 50, 0, 0});  // INTERSECTCLIPRECT: top left quarter
  w.Record(Wmf::ExcludeClipRect, {30, 30, 10, 10});  // EXCLUDECLIPRECT: a hole in it
  w.Record(Wmf::Rectangle, {100, 100, 0, 0});        // fill all
  w.Record(Wmf::RestoreDc, {-1});                    // RESTOREDC: no clip again
  WmfBrush(w, kBlue);
  WmfSelect(w, 2);
  w.Record(Wmf::Rectangle, {100, 100, 90, 90});  // bottom right corner, unclipped
  const Raster r = Load(w.Finish(0, 0, 100, 100, 96)).Render();
  ExpectPixels(r,
               {{5, 5, kRed}, {45, 45, kRed}, {20, 20, kWhite}, {75, 25, kWhite}, {25, 75, kWhite}, {95, 95, kBlue}});

  // EMF: a clip path (an ellipse) and an explicit region.
  EmfBuilder e;
  EmfSelect(e, kNullPen);
  EmfBrush(e, 1, kGreen);
  EmfSelect(e, 1);
  e.Record(Emf::BeginPath, {});
  e.Record(Emf::Ellipse, {0, 0, 1000, 1000});  // ELLIPSE into the path
  e.Record(Emf::EndPath, {});
  e.Record(Emf::SelectClipPath, {5});            // SELECTCLIPPATH RGN_COPY
  e.Record(Emf::Rectangle, {0, 0, 1000, 1000});  // fill all: only the ellipse shows
  e.Record(Emf::ExtSelectClipRgn, {0, 5});       // EXTSELECTCLIPRGN with no region: no clip
  // A region of one rectangle, device pixels (0, 900)-(100, 1000).
  e.Record(Emf::ExtSelectClipRgn, {48, 5, 32, 1, 1, 16, 0, 900, 100, 1000, 0, 900, 100, 1000});
  EmfBrush(e, 2, kBlue);
  EmfSelect(e, 2);
  e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
  const Raster c = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100);
  ExpectPixels(c,
               {{50, 50, kGreen}, {3, 3, kWhite}, {97, 3, kWhite}, {5, 95, kBlue}, {50, 95, kGreen}, {95, 95, kWhite}});
}

TEST(MetafileRender, RasterOperationsAndHatches) {
  EmfBuilder e;
  EmfSelect(e, kNullPen);
  EmfBrush(e, 1, kRed);
  EmfSelect(e, 1);
  e.Record(Emf::Rectangle, {0, 0, 1000, 500});  // red top half
  e.Record(Emf::SetRop2, {7});                  // R2_XORPEN
  e.Record(Emf::Rectangle, {0, 0, 500, 1000});  // the left half xor red: red → black, white → cyan
  e.Record(Emf::SetRop2, {11});                 // R2_NOP
  e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
  e.Record(Emf::SetRop2, {13});
  // A hatched brush with an opaque background: lines in blue, the gaps in the
  // background colour (green); transparent: the gaps keep what was there.
  e.Record(Emf::CreateBrushIndirect, {2, 2, kBlue, 4});  // BS_HATCHED, HS_CROSS
  EmfSelect(e, 2);
  e.Record(Emf::SetBkColor, {kGreen});  // SETBKCOLOR
  e.Record(Emf::SetBkMode, {2});        // OPAQUE
  e.Record(Emf::Rectangle, {600, 600, 1000, 800});
  e.Record(Emf::SetBkMode, {1});  // TRANSPARENT
  e.Record(Emf::Rectangle, {600, 800, 1000, 1000});
  const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100);
  ExpectPixels(r, {{25, 25, kBlack}, {25, 75, 0xFFFF00}, {75, 25, kRed}, {75, 55, kWhite}});
  // The hatched areas hold both the hatch colour and the gaps' colour.
  auto count = [&](int y0, int y1, std::uint32_t colour) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 62; x < 98; ++x) n += ColourAt(r, x, y) == colour;
    return n;
  };
  EXPECT_GT(count(62, 78, kBlue), 20);
  EXPECT_GT(count(62, 78, kGreen), 200);
  EXPECT_GT(count(82, 98, kBlue), 20);
  EXPECT_GT(count(82, 98, kWhite), 200);
  EXPECT_EQ(count(82, 98, kGreen), 0);
}

Bytes Dib2x2() {
  // 2 × 2, 24 bits, bottom-up: the bottom row red, green; the top row blue, white.
  Bytes d;
  for (std::uint32_t v : {40u, 2u, 2u}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 24);
  for (int i = 0; i < 6; ++i) PutLe32(d, 0);
  // Rows of 6 bytes padded to 8: the bottom row first.
  for (std::uint8_t b : {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}) d.push_back(b);
  return d;
}

TEST(MetafileRender, BitmapsAreStretchedIntoPlace) {
  const Bytes dib = Dib2x2();
  const std::vector<std::uint8_t> info(dib.begin(), dib.begin() + 40), bits(dib.begin() + 40, dib.end());
  // EMF STRETCHDIBITS onto the whole frame.
  Bytes body;
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u, 2u}) PutLe32(body, v);  // bounds, dest, src
  PutLe32(body, 80);                                                                  // offBmiSrc
  PutLe32(body, 40);                                                                  // cbBmiSrc
  PutLe32(body, 120);                                                                 // offBitsSrc
  PutLe32(body, std::uint32_t(bits.size()));                                          // cbBitsSrc
  PutLe32(body, 0);                                                                   // DIB_RGB_COLORS
  PutLe32(body, 0x00CC0020);                                                          // SRCCOPY
  PutLe32(body, 1000);                                                                // cxDest
  PutLe32(body, 1000);                                                                // cyDest
  body.insert(body.end(), dib.begin(), dib.end());
  EmfBuilder e;
  e.Raw(Emf::StretchDiBits, body);
  const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100);
  ExpectPixels(r, {{25, 75, kRed}, {75, 75, kGreen}, {25, 25, kBlue}, {75, 25, kWhite}});

  // WMF STRETCHDIB of the same DIB into the right half, mirrored left to right.
  WmfBuilder w;
  Bytes params;
  PutLe32(params, 0x00CC0020);
  for (int v : {0, 2, 2, 0, 0, 100, -50, 0, 100}) PutLe16(params, unsigned(v) & 0xFFFF);
  params.insert(params.end(), dib.begin(), dib.end());
  w.Raw(Wmf::StretchDib, params);
  const Raster m = Load(w.Finish(0, 0, 100, 100, 96)).Render();
  ExpectPixels(m, {{10, 50, kWhite}, {90, 75, kRed}, {60, 75, kGreen}, {90, 25, kBlue}});

  metafile::DibHeader h;
  ASSERT_TRUE(metafile::ReadDibHeader(info, h));
  EXPECT_EQ(h.width, 2);
  EXPECT_FALSE(h.top_down);
}

TEST(MetafileRender, ArcsPiesChordsAndRoundRects) {
  // Quarter pies and chords of the circle in (0, 0)-(1000, 1000), anticlockwise from
  // the start point to the end point.
  EmfBuilder e;
  EmfSelect(e, kNullPen);
  EmfBrush(e, 1, kRed);
  EmfSelect(e, 1);
  e.Record(Emf::Pie, {0, 0, 1000, 1000, 1000, 500, 500, 0});  // PIE: from 3 o'clock to 12
  EmfBrush(e, 2, kBlue);
  EmfSelect(e, 2);
  e.Record(Emf::Chord, {0, 0, 1000, 1000, 0, 500, 500, 1000});  // CHORD: from 9 o'clock to 6
  e.Record(Emf::SetArcDirection, {2});                          // AD_CLOCKWISE
  EmfBrush(e, 3, kGreen);
  EmfSelect(e, 3);
  e.Record(Emf::Pie, {0, 0, 1000, 1000, 1000, 500, 500, 1000});  // PIE clockwise from 3 to 6
  const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100);
  ExpectPixels(r, {
                      {70, 30, kRed},    // top right quarter
                      {30, 30, kWhite},  // top left: nothing
                      {20, 80, kBlue},   // the chord's side of its line
                      {45, 55, kWhite},  // the other side
                      {70, 70, kGreen},  // bottom right, clockwise
                      {95, 5, kWhite},   // outside the circle
                  });
  // A rounded rectangle: the corners stay white, the sides are filled.
  WmfBuilder w;
  WmfNullPen(w);
  WmfSelect(w, 0);
  WmfBrush(w, kRed);
  WmfSelect(w, 1);
  w.Record(Wmf::RoundRect, {40, 40, 100, 100, 0, 0});  // ROUNDRECT: corner 40 × 40
  const Raster q = Load(w.Finish(0, 0, 100, 100, 96)).Render();
  ExpectPixels(q, {{2, 2, kWhite}, {97, 97, kWhite}, {50, 2, kRed}, {2, 50, kRed}, {50, 50, kRed}});
}

TEST(MetafileRender, RecordsThatLieAreSkippedOrEndTheDrawing) {
  // Each file draws a red rectangle on the left half after the hostile record, or ends
  // the drawing there; none may crash, hang or draw outside what its records say.
  const struct {
    const char* name;
    std::function<void(EmfBuilder&)> add;
    bool drawn_after;
  } cases[] = {
      {"polygon count past the record",
       [](EmfBuilder& e) {
         e.Record(Emf::Polygon, {0, 0, 0, 0, 0x7FFFFFFF, 0, 0});
       },
       true},
      {"polypolygon counts past the record",
       [](EmfBuilder& e) {
         e.Record(Emf::PolyPolygon, {0, 0, 0, 0, 0x40000000, 100, 3, 3});
       },
       true},
      {"polypolygon counts summing past the points",
       [](EmfBuilder& e) {
         e.Record(Emf::PolyPolygon, {0, 0, 0, 0, 2, 3, 0xFFFFFFFF, 4, 0, 0, 0, 0, 0, 0});
       },
       true},
      {"select of an object past the table", [](EmfBuilder& e) { e.Record(Emf::SelectObject, {0x7FFFFFF0}); }, true},
      {"create past the table",
       [](EmfBuilder& e) {
         e.Record(Emf::CreateBrushIndirect, {0xFFFFFF, 0, kBlue, 0});
       },
       true},
      {"restore of a state never saved", [](EmfBuilder& e) { e.Record(Emf::RestoreDc, {std::uint32_t(-5)}); }, true},
      {"world transform of NaN",
       [](EmfBuilder& e) {
         e.Record(Emf::SetWorldTransform, {0x7FC00000, 0, 0, 0x7FC00000, 0, 0});
       },
       true},
      {"huge angle arc sweep",
       [](EmfBuilder& e) {
         e.Record(Emf::AngleArc, {500, 500, 100, FloatBits(0), FloatBits(1e30f)});
       },
       true},
      {"text whose string is past the record",
       [](EmfBuilder& e) {
         e.Record(Emf::ExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1000, 200, 0, 0, 0, 0, 0, 0});
       },
       true},
      {"bitmap bigger than its bits",
       [](EmfBuilder& e) {
         e.Record(Emf::StretchDiBits,
                  {0,          0,    0,    0,  0,     0,     0,          0, 30000, 30000, 80, 40, 120, 4, 0,
                   0x00CC0020, 1000, 1000, 40, 30000, 30000, 0x00200001, 0, 0,     0,     0,  0,  0,   0, 0});
       },
       true},
      {"region with more rectangles than bytes",
       [](EmfBuilder& e) {
         e.Record(Emf::ExtSelectClipRgn, {48, 5, 32, 1, 0x10000000, 0, 0, 0, 0, 0});
       },
       true},
      {"an unknown record",
       [](EmfBuilder& e) {
         e.Record(Emf(0x7777), {1, 2, 3});  // no record has this type
       },
       true},
      {"a record longer than the file", [](EmfBuilder& e) { e.Raw(Emf::Rectangle, Bytes(4, 0)).Record(Emf(0), {}); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder e;
    c.add(e);
    EmfSelect(e, kNullPen);
    EmfBrush(e, 1, kRed);
    EmfSelect(e, 1);
    e.Record(Emf::Rectangle, {0, 0, 500, 1000});
    Bytes bytes = e.Finish(0, 0, 10000, 10000);
    if (!c.drawn_after) {
      // Make the last record before the rectangle claim the rest of the file and more.
      const std::size_t at = 88 + 12;  // the size field of the second record
      StoreLe32(&bytes[at + 4], 0x7FFFFFF0);
    }
    const Raster r = Load(bytes).RenderAt(100, 100);
    ExpectPixels(r, {{25, 50, c.drawn_after ? kRed : kWhite}, {75, 50, kWhite}});
  }
}

TEST(MetafileRender, HostileHeadersCostLittle) {
  // An EMF claiming 268435456 × 1 pixels: the natural size is refused, a thumbnail is
  // drawn at its own size.
  EmfBuilder e;
  e.Record(Emf::Rectangle, {0, 0, 1, 1});
  Bytes bytes = e.Finish(0, 0, 100, 100);
  for (int i = 0; i < 4; ++i) StoreLe32(&bytes[24 + 4 * i], 0);
  StoreLe32(&bytes[8], 0);
  StoreLe32(&bytes[12], 0);
  StoreLe32(&bytes[16], 268435455);
  StoreLe32(&bytes[20], 0);
  const TMetafile m = Load(bytes);
  EXPECT_EQ(m.Width(), 268435456);
  EXPECT_EQ(m.Height(), 1);
  EXPECT_THROW(m.Render(), OutOfMemoryError);
  const Raster thumb = m.RenderAt(98, 98);
  EXPECT_EQ(thumb.width, 98);
  EXPECT_EQ(ColourAt(thumb, 50, 50), kWhite);
}

TEST(MetafileRender, AFillOfMillionsOfPointsIsLeftUndrawn) {
  // A fill costs each of its edges on every row it covers: a square over the left half
  // drawn with `points` points along its jagged edges. Half a million points on a 98-row
  // thumbnail stay within the work budget; two million pass it and are left undrawn
  // (filled, a self-crossing one takes minutes).
  for (const std::uint32_t points : {std::uint32_t(1) << 19, std::uint32_t(1) << 21}) {
    SCOPED_TRACE(points);
    Bytes body;
    for (std::uint32_t v : {0u, 0u, 500u, 1000u, points}) PutLe32(body, v);
    const std::uint32_t side = points / 4;
    for (std::uint32_t i = 0; i < points; ++i) {
      const std::uint32_t k = i % side, edge = i / side;
      const int along = int(std::uint64_t(k) * 1000 / side);
      const int jag = int(i & 1);  // consecutive points differ: none is dropped as a repeat
      const int x = edge == 0 ? jag : edge == 1 ? along / 2 : edge == 2 ? 500 - jag : 500 - along / 2;
      const int y = edge == 0 ? along : edge == 1 ? 1000 - jag : edge == 2 ? 1000 - along : jag;
      PutLe32(body, Pack16(x, y));
    }
    EmfBuilder e;
    EmfSelect(e, kNullPen);
    EmfBrush(e, 1, kRed);
    EmfSelect(e, 1);
    e.Raw(Emf::Polygon16, body);  // EMR_POLYGON16
    const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(98, 98);
    const bool within = points < (std::uint32_t(1) << 20);
    ExpectPixels(r, {{20, 50, within ? kRed : kWhite}, {75, 50, kWhite}});
  }
}

TEST(MetafileRender, BitmapsPastTheWorkBudgetAreLeftUndrawn) {
  // Four STRETCHDIBITS of the largest bitmap a record may hold (4096 × 4096, one bit a
  // pixel, both colours red), side by side in quarters of the frame. Each one's pixels are
  // decoded and read, whatever its size on the surface: three fit in the work budget, the
  // fourth would pass it and is left undrawn.
  constexpr std::uint32_t kSide = 4096;
  static_assert(std::int64_t(kSide) * kSide == kMaxMetafileBitmapPixels);
  Bytes dib;
  for (std::uint32_t v : {40u, kSide, kSide}) PutLe32(dib, v);
  PutLe16(dib, 1);  // planes
  PutLe16(dib, 1);  // bits a pixel
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) PutLe32(dib, v);
  for (int i = 0; i < 2; ++i) PutLe32(dib, 0x00FF0000);  // B G R 0: red
  const std::size_t header = dib.size();
  dib.resize(header + std::size_t(kSide) / 8 * kSide, 0);
  EmfBuilder e;
  for (std::uint32_t k = 0; k < 4; ++k) {
    Bytes body;
    for (std::uint32_t v : {0u, 0u, 0u, 0u, k * 250, 0u, 0u, 0u, kSide, kSide}) PutLe32(body, v);
    for (std::uint32_t v : {80u, std::uint32_t(header), 80u + std::uint32_t(header), std::uint32_t(dib.size() - header),
                            0u, 0x00CC0020u, 250u, 1000u})
      PutLe32(body, v);
    body.insert(body.end(), dib.begin(), dib.end());
    e.Raw(Emf::StretchDiBits, body);
  }
  const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100);
  ExpectPixels(r, {{12, 50, kRed}, {37, 50, kRed}, {62, 50, kRed}, {87, 50, kWhite}});
}

// The players: records checked against their type's size before they are played, every
// bitmap's decoding charged, compressed bitmaps drawn, and the caps on records, record
// bitmaps and the surface, each at its value and one past it.

/// A 1-bit DIB of `width` × `height` pixels, both colours `colour`, with `rows` rows of
/// pixel data (the rest is drawn as the rows present leave it: white).
Bytes OneBitDib(std::uint32_t width, std::uint32_t height, std::uint32_t colour, std::uint32_t rows = 1) {
  Bytes d;
  for (std::uint32_t v : {40u, width, height}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 1);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) PutLe32(d, v);
  const std::uint32_t bgr = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  for (int i = 0; i < 2; ++i) PutLe32(d, bgr);
  d.resize(d.size() + std::size_t((width + 31) / 32 * 4) * rows, 0);
  return d;
}

/// STRETCHDIBITS of all of `dib` (a 40-byte header and `table` colour entries first)
/// onto the logical rectangle (x, y, w, h).
void EmfStretchDib(EmfBuilder& e, const Bytes& dib, std::size_t table, std::int32_t x, std::int32_t y, std::int32_t w,
                   std::int32_t h) {
  const std::uint32_t info = std::uint32_t(40 + 4 * table);
  const std::uint32_t width = GetLe32(&dib[4]), height = GetLe32(&dib[8]);
  Bytes body;
  for (std::uint32_t v : {0u, 0u, 0u, 0u, std::uint32_t(x), std::uint32_t(y), 0u, 0u, width, height}) PutLe32(body, v);
  for (std::uint32_t v :
       {80u, info, 80u + info, std::uint32_t(dib.size()) - info, 0u, 0x00CC0020u, std::uint32_t(w), std::uint32_t(h)})
    PutLe32(body, v);
  body.insert(body.end(), dib.begin(), dib.end());
  e.Raw(Emf::StretchDiBits, body);
}

TEST(MetafilePlayer, ARecordShorterThanItsTypesFieldsIsSkipped) {
  // A POLYPOLYGON of 28 to 31 bytes has no room for its count of points: the 136-byte
  // file that took 3.8 GB (or 16 GB with the largest count of polygons) draws nothing,
  // and a rectangle after such a record is drawn.
  for (const std::uint32_t polys : {0x38E38E39u, 0xFFFFFFFFu}) {
    for (const std::uint32_t size : {28u, 31u}) {
      for (const bool rectangle_after : {false, true}) {
        SCOPED_TRACE(std::to_string(polys) + " polygons in " + std::to_string(size) + " bytes" +
                     (rectangle_after ? ", a rectangle after" : ""));
        EmfBuilder e;
        Bytes body(16, 0);  // the bounds
        PutLe32(body, polys);
        e.Raw(Emf::PolyPolygon, body);
        if (rectangle_after) {
          EmfSelect(e, kNullPen);
          EmfBrush(e, 1, kRed);
          EmfSelect(e, 1);
          e.Record(Emf::Rectangle, {0, 0, 500, 1000});
        }
        Bytes bytes = e.Finish(0, 0, 10000, 10000);
        if (!rectangle_after) {
          ASSERT_EQ(bytes.size(), 136u);
        }
        StoreLe32(&bytes[88 + 4], size);
        if (size != 28) {
          // The records after it moved by the difference.
          bytes.insert(bytes.begin() + 88 + 28, size - 28, 0);
          StoreLe32(&bytes[48], std::uint32_t(bytes.size()));
        }
        const test_support::ChildRun run = test_support::RunInChild([&] {
          const Raster r = Load(bytes).RenderAt(98, 98);
          if (r.width != 98) return std::string("not drawn");
          const bool red = ColourAt(r, 20, 50) == kRed, white = ColourAt(r, 75, 50) == kWhite;
          return red == rectangle_after && white ? std::string() : "the pixels are wrong";
        });
        EXPECT_EQ(run.failure, "");
        if (test_support::kMemoryIsMeasurable) {
          EXPECT_LT(run.peak_growth_bytes, 64 << 20);
        }
      }
    }
  }
}

TEST(MetafilePlayer, BitmapsThatAreNotDrawnAreChargedAllTheSame) {
  // STRETCHDIBITS of 4096 × 4096 bitmaps inside an open path draw nothing, but each is
  // decoded: each charges its pixels, so the fourth spends the work budget and a rectangle
  // after the path is left undrawn; after three it is drawn. Unchecked, 400 such records
  // took over 30 s.
  const Bytes dib = OneBitDib(4096, 4096, kBlue);
  for (const int bitmaps : {3, 4}) {
    SCOPED_TRACE(std::to_string(bitmaps) + " bitmaps in the path");
    EmfBuilder e;
    e.Record(Emf::BeginPath, {});
    for (int i = 0; i < bitmaps; ++i) EmfStretchDib(e, dib, 2, 0, 0, 1000, 1000);
    e.Record(Emf::AbortPath, {});
    EmfSelect(e, kNullPen);
    EmfBrush(e, 1, kRed);
    EmfSelect(e, 1);
    e.Record(Emf::Rectangle, {0, 0, 500, 1000});
    const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(98, 98);
    ExpectPixels(r, {{20, 50, bitmaps < 4 ? kRed : kWhite}, {75, 50, kWhite}});
  }
}

TEST(MetafilePlayer, BitmapsThroughAnInfiniteMappingEndTheDrawing) {
  // A WMF whose window is scaled down until the mapping is infinite, then STRETCHDIBs of
  // 4096 × 4096 bitmaps (which took 16.9 s for 400 of them) and a window set right again
  // with a rectangle: nothing is drawn through the mapping, and the drawing has ended.
  const Bytes dib = OneBitDib(4096, 4096, kBlue, 4096);
  for (const bool infinite : {false, true}) {
    SCOPED_TRACE(infinite ? "infinite" : "finite");
    WmfBuilder w;
    if (infinite)
      for (int i = 0; i < 80; ++i) w.Record(Wmf::ScaleWindowExt, {32767, 1, 32767, 1});
    Bytes p;
    PutLe32(p, 0x00CC0020);
    for (int v : {0, 4096, 4096, 0, 0, 10, 10, 90, 90}) PutLe16(p, unsigned(v) & 0xFFFF);
    p.insert(p.end(), dib.begin(), dib.end());
    w.Raw(Wmf::StretchDib, p);
    w.Record(Wmf::SetWindowExt, {100, 100});
    WmfNullPen(w);
    WmfSelect(w, 0);
    WmfBrush(w, kRed);
    WmfSelect(w, 1);
    w.Record(Wmf::Rectangle, {100, 50, 0, 0});
    const Raster r = Load(w.Finish(0, 0, 100, 100, 96)).Render();
    ExpectPixels(r, {{20, 50, infinite ? kWhite : kRed}, {95, 95, infinite ? kWhite : kBlue}, {75, 50, kWhite}});
  }
}

TEST(MetafilePlayer, ABitmapsDecodingIsChargedOnceAndBeforeItRuns) {
  // ChargedDib, as both players decode every bitmap: a bitmap of 1000 pixels is 2000
  // units. The device context charges what it draws; what it does not draw is charged
  // after; a decoding that would pass the budget does not run and ends the drawing.
  const std::int64_t units = 1000 * kMetafileWorkPerBitmapPixel;
  const struct {
    const char* name;
    std::int64_t spent;  // before the bitmap
    bool drawn;          // the device context charges it
    bool decoded;
    std::int64_t work;  // after
  } cases[] = {
      {"drawn: charged by the drawing only", 0, true, true, units},
      {"not drawn: charged all the same", 0, false, true, units},
      {"just within the budget", kMaxMetafilePixelWork - units, false, true, kMaxMetafilePixelWork},
      {"one unit past it: not decoded", kMaxMetafilePixelWork - units + 1, false, false, kMaxMetafilePixelWork + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage surface(4, 4, QImage::Format_RGB32);
    metafile::DeviceContext dc(surface, QTransform(), QPointF(1, 1));
    dc.Spend(c.spent);
    bool decoded = false;
    metafile::ChargedDib(
        dc, 1000,
        [&] {
          decoded = true;
          return QImage(40, 25, QImage::Format_RGB32);
        },
        [&](const QImage&) {
          if (c.drawn) dc.Spend(units);
        });
    EXPECT_EQ(decoded, c.decoded);
    EXPECT_EQ(dc.Work(), c.work);
    EXPECT_EQ(dc.Exhausted(), c.work >= kMaxMetafilePixelWork);
  }
}

TEST(MetafilePlayer, CompressedBitmapsAreDrawn) {
  // A 4 × 2 DIB, bottom-up: the bottom row red, red, green, green; the top row blue,
  // blue, blue, white. RLE8 in an EMF STRETCHDIBITS and RLE4 in a WMF STRETCHDIB, each
  // over the whole picture.
  const std::vector<std::uint32_t> table = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};  // blue, green, red, 0
  auto dib = [&](std::uint32_t compression, const Bytes& codes) {
    Bytes d;
    for (std::uint32_t v : {40u, 4u, 2u}) PutLe32(d, v);
    PutLe16(d, 1);
    PutLe16(d, compression == 1 ? 8 : 4);
    for (std::uint32_t v : {compression, std::uint32_t(codes.size()), 0u, 0u, 4u, 0u}) PutLe32(d, v);
    for (std::uint32_t c : table) PutLe32(d, c);
    d.insert(d.end(), codes.begin(), codes.end());
    return d;
  };
  // Runs: (count, index), end of line 0 0, end of bitmap 0 1. RLE4 runs alternate the two
  // indexes of their byte.
  const Bytes rle8 = dib(1, {2, 0, 2, 1, 0, 0, 3, 2, 1, 3, 0, 1});
  const Bytes rle4 = dib(2, {2, 0x00, 2, 0x11, 0, 0, 3, 0x22, 1, 0x33, 0, 1});
  const std::initializer_list<Probe> expected = {{12, 75, kRed},  {37, 75, kRed},  {62, 75, kGreen}, {87, 75, kGreen},
                                                 {12, 25, kBlue}, {62, 25, kBlue}, {87, 25, kWhite}};
  EmfBuilder e;
  EmfStretchDib(e, rle8, 4, 0, 0, 1000, 1000);
  ExpectPixels(Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100), expected);
  WmfBuilder w;
  Bytes p;
  PutLe32(p, 0x00CC0020);
  for (int v : {0, 2, 4, 0, 0, 100, 100, 0, 0}) PutLe16(p, unsigned(v) & 0xFFFF);
  p.insert(p.end(), rle4.begin(), rle4.end());
  w.Raw(Wmf::StretchDib, p);
  ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96)).Render(), expected);
}

/// A 2 × 2, 4-bit bottom-up DIB of pixels 0, 1 (bottom row) and 2, 3 (top row) whose
/// colour table holds the 16-bit palette indexes `table` (DIB_PAL_COLORS).
Bytes PaletteIndexDib2x2(std::initializer_list<int> table) {
  Bytes d;
  for (std::uint32_t v : {40u, 2u, 2u}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 4);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, std::uint32_t(table.size()), 0u}) PutLe32(d, v);
  for (int i : table) PutLe16(d, unsigned(i));
  for (std::uint8_t b : {0x01, 0, 0, 0, 0x23, 0, 0, 0}) d.push_back(b);
  return d;
}

TEST(MetafilePlayer, SetDibToDevDrawsItsSourceRectangle) {
  // WMF SETDIBTODEV of a 2 × 2 DIB (bottom row red, green; top row blue, white) at (2, 0)
  // of a 4 × 4 box, drawn ten times larger: of RGB colours, of palette indexes into the
  // system colours, and into a palette selected.
  const struct {
    const char* name;
    int usage;
    Bytes dib;
    bool palette;
  } cases[] = {
      {"DIB_RGB_COLORS", 0, Dib2x2(), false},
      {"DIB_PAL_COLORS, the system colours", 1, PaletteIndexDib2x2({13, 14, 16, 19}), false},
      {"DIB_PAL_COLORS, the selected palette", 1, PaletteIndexDib2x2({3, 2, 1, 0}), true},
      {"DIB_PAL_COLORS, no table: the colours themselves", 1, Dib2x2(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder w;
    if (c.palette) {
      WmfPalette(w, {kWhite, kBlue, kGreen, kRed});
      w.Record(Wmf::SelectPalette, {0});
    }
    Bytes p;
    for (int v : {c.usage, 2, 0, 0, 0, 2, 2, 0, 2}) PutLe16(p, unsigned(v));  // usage, scans, start, y, x, h, w, y, x
    p.insert(p.end(), c.dib.begin(), c.dib.end());
    w.Raw(Wmf::SetDibToDev, p);
    const Raster r = Load(w.Finish(0, 0, 4, 4, 96)).RenderAt(40, 40);
    ExpectPixels(r,
                 {{25, 5, kBlue}, {35, 5, kWhite}, {25, 15, kRed}, {35, 15, kGreen}, {5, 5, kWhite}, {25, 25, kWhite}});
  }
}

TEST(MetafilePlayer, EmfBitmapsOfPaletteIndexesThroughTheSelectedPalette) {
  // The palette-index DIB onto the whole frame, DIB_PAL_COLORS, after an EMF palette is
  // selected: by STRETCHDIBITS, BITBLT and STRETCHBLT (their usage at 80), and as a pattern
  // brush (CREATEDIBPATTERNBRUSHPT).
  const Bytes dib = PaletteIndexDib2x2({3, 2, 1, 0});
  const std::uint32_t info = 40 + 8;  // header and four 16-bit indexes
  const std::uint32_t bits = std::uint32_t(dib.size()) - info;
  for (const Emf kind : {Emf::StretchDiBits, Emf::BitBlt, Emf::StretchBlt, Emf::CreateDibPatternBrushPt}) {
    SCOPED_TRACE(int(kind));
    EmfBuilder e;
    e.Record(Emf::CreatePalette, {3, 0x300 | (4u << 16), kWhite, kBlue, kGreen, kRed});
    e.Record(Emf::SelectPalette, {3});
    Bytes body;
    if (kind == Emf::CreateDibPatternBrushPt) {
      for (std::uint32_t v : {1u, 1u, 32u, info, 32u + info, bits}) PutLe32(body, v);
      body.insert(body.end(), dib.begin(), dib.end());
      e.Raw(kind, body);
      EmfSelect(e, 1);
      e.Record(Emf::SelectObject, {kNullPen});
      e.Record(Emf::Rectangle, {0, 0, 2, 2});
    } else if (kind == Emf::StretchDiBits) {
      for (std::uint32_t v : {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u, 2u}) PutLe32(body, v);  // bounds, dest, src
      for (std::uint32_t v : {80u, info, 80u + info, bits, 1u, 0x00CC0020u, 2u, 2u})
        PutLe32(body, v);  // offsets and sizes, DIB_PAL_COLORS, SRCCOPY, destination size
      body.insert(body.end(), dib.begin(), dib.end());
      e.Raw(kind, body);
    } else {
      // Bounds, destination, SRCCOPY, source origin, its transform, its background colour,
      // DIB_PAL_COLORS, the DIB's offsets and sizes; STRETCHBLT: the source size.
      for (std::uint32_t v : {0u, 0u, 0u, 0u, 0u, 0u, 2u, 2u, 0x00CC0020u, 0u, 0u}) PutLe32(body, v);
      for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutLe32(body, FloatBits(f));
      const std::uint32_t at = kind == Emf::BitBlt ? 100 : 108;
      for (std::uint32_t v : {kWhite, 1u, at, info, at + info, bits}) PutLe32(body, v);
      if (kind == Emf::StretchBlt) {
        PutLe32(body, 2);
        PutLe32(body, 2);
      }
      body.insert(body.end(), dib.begin(), dib.end());
      e.Raw(kind, body);
    }
    // A frame of 2 × 2 device pixels (0.2 mm at 10 pixels a millimetre), drawn at its size.
    const Raster r = Load(e.Finish(0, 0, 20, 20)).RenderAt(2, 2);
    ExpectPixels(r, {{0, 0, kBlue}, {1, 0, kWhite}, {0, 1, kRed}, {1, 1, kGreen}});
  }
}

TEST(MetafilePlayer, TheRecordCapAtItsValueAndOnePast) {
  // A rectangle as the kMaxMetafileRecords-th record is drawn, one record later it is not
  // (an EMF counts its header record among them; a WMF counts its records only).
  constexpr std::size_t kCap = std::size_t(1) << 20;
  EXPECT_EQ(kMaxMetafileRecords, kCap) << "the files below are made for this cap";
  for (const bool enhanced : {true, false}) {
    for (const std::size_t past : {std::size_t(0), std::size_t(1)}) {
      SCOPED_TRACE(std::string(enhanced ? "EMF" : "WMF") + (past ? ", one past" : ", at the cap"));
      // Records before the padding: the EMF's header, a null pen selected, a red brush made
      // and selected; the WMF's pen made and selected, its brush made and selected. The
      // rectangle comes after `before` + `pads` records, as the kMaxMetafileRecords-th, or
      // one later.
      const std::size_t before = 4;
      const std::size_t pads = kCap - 1 - before + past;
      Raster r;
      if (enhanced) {
        EmfBuilder e;
        EmfSelect(e, kNullPen);
        EmfBrush(e, 1, kRed);
        EmfSelect(e, 1);
        e.Record(Emf::SetBkMode, {1}).Repeat(pads - 1);
        e.Record(Emf::Rectangle, {0, 0, 500, 1000});
        r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(10, 10);
      } else {
        WmfBuilder w;
        WmfNullPen(w);
        WmfSelect(w, 0);
        WmfBrush(w, kRed);
        WmfSelect(w, 1);
        w.Record(Wmf::SetBkMode, {1}).Repeat(pads - 1);
        w.Record(Wmf::Rectangle, {100, 50, 0, 0});
        r = Load(w.Finish(0, 0, 100, 100, 96)).RenderAt(10, 10);
      }
      ExpectPixels(r, {{2, 5, past ? kWhite : kRed}, {8, 5, kWhite}});
    }
  }
}

TEST(MetafilePlayer, TheRecordBitmapCapAtItsValueAndOnePast) {
  // 32 × 2^19 one-bit pixels (rows of four bytes, no padding) is the largest bitmap a
  // record may hold; one row more is left undrawn.
  EXPECT_EQ(std::int64_t(32) << 19, kMaxMetafileBitmapPixels) << "the bitmaps below are made for this cap";
  for (const std::uint32_t extra : {0u, 1u}) {
    SCOPED_TRACE(extra ? "one row past" : "at the cap");
    EmfBuilder e;
    EmfStretchDib(e, OneBitDib(32, (1u << 19) + extra, kRed, (1u << 19) + extra), 2, 0, 0, 1000, 1000);
    ExpectPixels(Load(e.Finish(0, 0, 10000, 10000)).RenderAt(20, 20), {{10, 10, extra ? kWhite : kRed}});
  }
}

TEST(MetafilePlayer, TheSurfaceCapAtItsValueAndOnePast) {
  // kMaxMetafileSurfacePixels of the drawing are drawn (in a child, whose memory is not
  // this test's); one row more raises OutOfMemoryError before any memory is taken.
  EXPECT_EQ(std::int64_t(8192) * 8192, kMaxMetafileSurfacePixels) << "the surfaces below are made for this cap";
  const TMetafile m = Load(WmfBuilder().Finish(0, 0, 100, 100, 96));
  EXPECT_THROW(m.RenderPart(8192, 8193, 0, 0, 8192, 8193), OutOfMemoryError);
  const test_support::ChildRun run = test_support::RunInChild([&] {
    const Raster r = m.RenderPart(8192, 8193, 0, 1, 8192, 8192);
    return r.width == 8192 && r.height == 8192 && ColourAt(r, 8191, 8191) == kWhite ? "" : "not drawn";
  });
  EXPECT_EQ(run.failure, "");
}

// The device context: its object table, saved states and map modes at their limits, and
// drawing that a small file can multiply, each step charged before it runs.

TEST(MetafileDeviceContext, FreeSlotsGiveTheLowestFreeSlot) {
  for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(65),
                                 std::size_t(4097), kMaxMetafileObjects}) {
    SCOPED_TRACE(size);
    metafile::FreeSlots table;
    table.Reset(size);
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(table.Lowest(), std::optional<std::size_t>(i));
      table.Set(i, false);
    }
    EXPECT_EQ(table.Lowest(), std::nullopt);
    // Freed slots come back lowest first, across words and summary words.
    for (std::size_t i : {size - 1, size / 2, size / 3, std::size_t(0)}) {
      if (i >= size) continue;
      table.Set(i, true);
      EXPECT_EQ(table.Lowest(), std::optional<std::size_t>(i));
    }
  }
}

TEST(MetafileDeviceContext, AnObjectIndexEqualToTheTableSizeIsIgnored) {
  // A table of four: a blue brush created at index 4 and selected there is ignored, so the
  // red one stays selected. In a WMF the fifth brush finds no free slot.
  EmfBuilder e;
  EmfSelect(e, kNullPen);
  EmfBrush(e, 3, kRed);
  EmfSelect(e, 3);
  EmfBrush(e, 4, kBlue);
  EmfSelect(e, 4);
  e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
  ExpectPixels(Load(e.Finish(0, 0, 10000, 10000, 1000, 1000, 100, 100, 4)).RenderAt(100, 100), {{50, 50, kRed}});

  WmfBuilder w;
  WmfNullPen(w);  // 0
  WmfSelect(w, 0);
  WmfBrush(w, kRed);    // 1
  WmfBrush(w, kRed);    // 2
  WmfBrush(w, kGreen);  // 3
  WmfSelect(w, 3);
  WmfBrush(w, kBlue);  // no room
  WmfSelect(w, 4);
  w.Record(Wmf::Rectangle, {100, 100, 0, 0});
  ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96, 4)).Render(), {{50, 50, kGreen}});
}

TEST(MetafileDeviceContext, ObjectsTakeTheLowestFreeSlotOfAFullTable) {
  // 200,000 CREATEPALETTE records on a table of 65535: the first fill it and the rest find
  // no slot, each without a scan of the table. A brush then takes the one slot freed.
  WmfBuilder w;
  WmfNullPen(w);  // 0
  WmfSelect(w, 0);
  for (int i = 0; i < 200000; ++i) w.Record(Wmf::CreatePalette, {0x300, 0});
  WmfDelete(w, 40000);
  WmfBrush(w, kBlue);
  WmfSelect(w, 40000);
  w.Record(Wmf::Rectangle, {100, 100, 0, 0});
  ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96, 65535)).Render(), {{50, 50, kBlue}});
}

TEST(MetafileDeviceContext, RestoreDcPastTheDepthIsIgnored) {
  // One state saved (red); blue selected. Restoring two levels back, or state 2, is past
  // the depth and changes nothing; one level back brings red again.
  const struct {
    const char* name;
    int restore;
    std::uint32_t colour;
  } cases[] = {{"one level back", -1, kRed},
               {"two levels back", -2, kBlue},
               {"state 1", 1, kRed},
               {"state 2", 2, kBlue},
               {"zero", 0, kBlue}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder w;
    WmfNullPen(w);  // 0
    WmfSelect(w, 0);
    WmfBrush(w, kRed);   // 1
    WmfBrush(w, kBlue);  // 2
    WmfSelect(w, 1);
    w.Record(Wmf::SaveDc, {});  // SAVEDC
    WmfSelect(w, 2);
    w.Record(Wmf::RestoreDc, {c.restore});
    w.Record(Wmf::Rectangle, {100, 100, 0, 0});
    ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96)).Render(), {{50, 50, c.colour}});
  }
}

TEST(MetafileDeviceContext, SavedStatesStopAtTheCap) {
  // Red saved kMaxMetafileSavedStates - 1 times, blue once more: the cap's last state.
  // Green's save is one past the cap and is dropped, so the last state restored is blue.
  WmfBuilder w;
  WmfNullPen(w);  // 0
  WmfSelect(w, 0);
  WmfBrush(w, kRed);    // 1
  WmfBrush(w, kBlue);   // 2
  WmfBrush(w, kGreen);  // 3
  WmfSelect(w, 1);
  for (std::size_t i = 0; i + 1 < kMaxMetafileSavedStates; ++i) w.Record(Wmf::SaveDc, {});
  WmfSelect(w, 2);
  w.Record(Wmf::SaveDc, {});
  WmfSelect(w, 3);
  w.Record(Wmf::SaveDc, {});
  w.Record(Wmf::RestoreDc, {-1});
  w.Record(Wmf::Rectangle, {100, 50, 0, 0});  // the left half: blue
  w.Record(Wmf::RestoreDc, {-1});
  w.Record(Wmf::Rectangle, {100, 100, 0, 50});  // the right half: red
  ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96)).Render(), {{25, 50, kBlue}, {75, 50, kRed}});
}

TEST(MetafileDeviceContext, EnglishAndTwipsMapModes) {
  // Frame 100 × 100 mm drawn at 100 × 100: one surface pixel is a millimetre. A square of
  // two inches (50.8 mm) in each mode's units, from the origin up (the y axis points up).
  const struct {
    const char* name;
    std::uint32_t mode;
    std::int32_t two_inches;
  } cases[] = {{"MM_LOENGLISH: 0.01 inch", 4, 200}, {"MM_HIENGLISH: 0.001 inch", 5, 2000}, {"MM_TWIPS", 6, 2880}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder e;
    e.Record(Emf::SetMapMode, {c.mode});  // SETMAPMODE
    EmfSelect(e, kNullPen);
    EmfBrush(e, 1, kRed);
    EmfSelect(e, 1);
    e.Record(Emf::Rectangle, {0, std::uint32_t(-c.two_inches), std::uint32_t(c.two_inches), 0});
    ExpectPixels(Load(e.Finish(0, 0, 10000, 10000)).RenderAt(100, 100),
                 {{49, 49, kRed}, {3, 3, kRed}, {52, 20, kWhite}, {20, 52, kWhite}, {52, 52, kWhite}});
  }
}

// A device context drawing onto `side` × `side` pixels with device units as surface pixels,
// for watching what each call is charged.
QImage White(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}
struct Surface {
  explicit Surface(int side, const metafile::Fonts* fonts = nullptr)
      : image(White(side)), dc(image, QTransform(), QPointF(4, 4), fonts) {
    dc.ResizeObjectTable(4);
  }
  QImage image;
  metafile::DeviceContext dc;
};

// `count` arcs in boxes of about 30 pixels, strewn over a 98-pixel square.
void StrewArcs(metafile::DeviceContext& dc, int count) {
  for (int i = 0; i < count; ++i) {
    const double x = (i * 37) % 70, y = (i * 53) % 70;
    dc.Arc(QRectF(x, y, 25 + i % 5, 30), QPointF(x, y), QPointF(x + 30, y + 30));
  }
}

// An EMF clip path over `arcs` arcs of 100-unit boxes on a 1000 × 1000 frame, then a red
// fill of everything.
Bytes ClipPathOfArcs(int arcs) {
  EmfBuilder e;
  e.Record(Emf::BeginPath, {});
  for (int i = 0; i < arcs; ++i) {
    const std::uint32_t x = std::uint32_t((i * 37) % 900), y = std::uint32_t((i * 53) % 900);
    e.Record(Emf::Arc, {x, y, x + 100 + std::uint32_t(i % 50), y + 100, x, y, x + 100, y + 100});
  }
  e.Record(Emf::EndPath, {});
  e.Record(Emf::SelectClipPath, {5});  // RGN_COPY
  EmfSelect(e, kNullPen);
  EmfBrush(e, 1, kRed);
  EmfSelect(e, 1);
  e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
  return e.Finish(0, 0, 10000, 10000);
}

// Whether any pixel of the raster is red.
bool AnyRed(const Raster& r) {
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (ColourAt(r, x, y) == kRed) return true;
  return false;
}

TEST(MetafileDrawingWork, ClipRegionsFromPathsAreChargedBeforeTheyAreMade) {
  // 20,000 arcs: their fill polygon puts thousands of edges on each row, whose scan
  // conversion would take seconds. It passes the budget: the region is not made and the
  // drawing ends. A clip path of 200 arcs is made and charged.
  EXPECT_FALSE(AnyRed(Load(ClipPathOfArcs(20000)).RenderAt(378, 378)));
  EXPECT_TRUE(AnyRed(Load(ClipPathOfArcs(200)).RenderAt(378, 378)));

  Surface small(98);
  small.dc.BeginPath();
  StrewArcs(small.dc, 200);
  small.dc.EndPath();
  const std::int64_t before = small.dc.Work();
  small.dc.SelectClipPath(5);
  EXPECT_GT(small.dc.Work() - before, 200 * 30) << "each arc's edges on each of its rows";
  EXPECT_FALSE(small.dc.Exhausted());

  Surface large(98);
  large.dc.BeginPath();
  StrewArcs(large.dc, 20000);
  large.dc.EndPath();
  large.dc.SelectClipPath(5);
  EXPECT_TRUE(large.dc.Exhausted());
}

TEST(MetafileDrawingWork, ARegionOfCrossingRectanglesIsChargedBeforeItIsMade) {
  // One EXTSELECTCLIPRGN of 32,000 thin rectangles, across and down in turn: all of the
  // upright ones start on the top row. The region is not made; the fill after it is left
  // undrawn.
  const auto region = [](std::uint32_t n) {
    Bytes body;
    PutLe32(body, 32 + 16 * n);
    PutLe32(body, 5);
    for (std::uint32_t v : {32u, 1u, n, 16 * n, 0u, 0u, 1000u, 1000u}) PutLe32(body, v);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t k = (i / 2) % 1000;
      const std::uint32_t r[2][4] = {{k, 0, k + 1, 1000}, {0, k, 1000, k + 1}};
      for (std::uint32_t v : r[i % 2]) PutLe32(body, v);
    }
    EmfBuilder e;
    e.Raw(Emf::ExtSelectClipRgn, body);
    EmfSelect(e, kNullPen);
    EmfBrush(e, 1, kRed);
    EmfSelect(e, 1);
    e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
    return e.Finish(0, 0, 10000, 10000);
  };
  EXPECT_FALSE(AnyRed(Load(region(32000)).RenderAt(378, 378)));
  EXPECT_TRUE(AnyRed(Load(region(200)).RenderAt(378, 378)));

  Surface s(98);
  std::vector<QRectF> rects;
  for (int i = 0; i < 32000; ++i) rects.push_back(i % 2 ? QRectF(0, i % 98, 98, 0.5) : QRectF(i % 98, 0, 0.5, 98));
  s.dc.SelectClipRects(rects, metafile::kRgnCopy);
  EXPECT_TRUE(s.dc.Exhausted());
}

TEST(MetafileDrawingWork, StrokesAreChargedByTheirLengthAndDashesOnTheSurface) {
  // A polyline of 301 points zigzagging across a 98-pixel surface, 300 crossings of about
  // 98 pixels, with a geometric pen 3 pixels wide: solid it is charged by its length on
  // the surface; with a user style of zero-length dashes, by its dashes besides.
  std::vector<QPointF> zigzag;
  for (int i = 0; i <= 300; ++i) zigzag.emplace_back(i % 2 ? 97 : 1, 10 + i * 0.25);
  const auto work = [&](metafile::Pen pen) {
    Surface s(98);
    s.dc.CreateObject(0, pen);
    s.dc.SelectObject(0);
    s.dc.Polyline(zigzag);
    EXPECT_FALSE(s.dc.Exhausted());
    EXPECT_NE(s.image.pixel(50, 40), qRgb(255, 255, 255)) << "drawn";
    return s.dc.Work();
  };
  const std::int64_t solid = work(metafile::Pen{0x10000, 3, 0, {}});
  EXPECT_GE(solid, 300 * 96 * (3 + 2)) << "the length on the surface, the pen's width and more";
  const std::int64_t dashed = work(metafile::Pen{0x10007, 3, 0, {0, 0}});
  EXPECT_GE(dashed - solid, 300 * 96 / 2) << "a dash a pixel at least";

  // The same polyline from x = -4e6 to 4e6: what lies off the surface costs no length.
  std::vector<QPointF> wide;
  for (int i = 0; i <= 300; ++i) wide.emplace_back(-4e6 + i * 26666.0, 50 + i % 2);
  Surface s(98);
  s.dc.CreateObject(0, metafile::Pen{0x10007, 3, 0, {0, 0}});
  s.dc.SelectObject(0);
  s.dc.Polyline(wide);
  EXPECT_LT(s.dc.Work(), solid);
  EXPECT_NE(s.image.pixel(50, 50), qRgb(255, 255, 255));

  // 20,000 arcs in one path stroked with a pen of 11 pixels pass the budget and are left
  // undrawn; 500 are drawn.
  for (const int arcs : {500, 20000}) {
    SCOPED_TRACE(arcs);
    Surface p(98);
    p.dc.CreateObject(0, metafile::Pen{0x10000, 11, 0, {}});
    p.dc.SelectObject(0);
    p.dc.BeginPath();
    StrewArcs(p.dc, arcs);
    p.dc.EndPath();
    p.dc.StrokePath();
    EXPECT_EQ(p.dc.Exhausted(), arcs > 500);
    EXPECT_EQ(p.image.pixel(40, 40) == qRgb(255, 255, 255), arcs > 500);
    if (arcs == 500) {
      EXPECT_GE(p.dc.Work(), std::int64_t(500) * 5 * 64 * 13) << "each element by the pen's width";
    }
  }
}

TEST(MetafileDrawingWork, EachFontFaceIsLookedUpOnceAndCharged) {
  // Fonts need a GUI application: one on the offscreen platform for this test.
  static char name[] = "render_test", platform_option[] = "-platform", offscreen[] = "offscreen";
  static char* argv[] = {name, platform_option, offscreen, nullptr};
  static int argc = 3;
  QGuiApplication app(argc, argv);
  const metafile::Fonts fonts(app);
  const auto texts = [&](int count, bool new_faces) {
    auto s = std::make_unique<Surface>(98, &fonts);
    for (int i = 0; i < count && !s->dc.Exhausted(); ++i) {
      metafile::Font f;
      f.height = -12;
      f.face = new_faces ? QStringLiteral("No Such Face %1").arg(i) : QStringLiteral("No Such Face");
      s->dc.CreateObject(0, f);
      s->dc.SelectObject(0);
      s->dc.TextOut(QPointF(10, 40), QStringLiteral("H"), {});
    }
    return s;
  };
  // One face 2000 times: looked up once, the text drawn.
  const auto same = texts(2000, false);
  EXPECT_FALSE(same->dc.Exhausted());
  EXPECT_LT(same->dc.Work(), std::int64_t(1) << 20);
  bool dark = false;
  for (int y = 30; y < 60; ++y)
    for (int x = 5; x < 30; ++x) dark |= qGray(same->image.pixel(x, y)) < 128;
  EXPECT_TRUE(dark);
  // A new face each time: each lookup is charged, and about a thousand spend the budget.
  const auto faces = texts(2000, true);
  EXPECT_TRUE(faces->dc.Exhausted());
  // Without fonts no text is drawn and nothing is looked up.
  Surface bare(98);
  bare.dc.TextOut(QPointF(10, 40), QStringLiteral("H"), {});
  EXPECT_EQ(bare.image, White(98));
}

TEST(MetafileDrawingWork, EveryCallIsChargedTheClipRegionItApplies) {
  // A clip of 1600 squares: each SetPixel hands it to the painter again, which makes
  // spans of it on every row; each OffsetClipRegion moves every square.
  std::vector<QRectF> squares;
  for (int i = 0; i < 1600; ++i) squares.emplace_back((i % 40) * 2.4, (i / 40) * 2.4, 1.2, 1.2);
  Surface s(98);
  s.dc.SelectClipRects(squares, metafile::kRgnCopy);
  std::int64_t before = s.dc.Work();
  s.dc.SetPixel(QPointF(0, 0), kRed);
  EXPECT_GE(s.dc.Work() - before, 1600 + 2 * 98) << "its rectangles and the surface's rows";
  EXPECT_EQ(s.image.pixel(0, 0), qRgb(255, 0, 0));
  before = s.dc.Work();
  s.dc.OffsetClipRegion(1, 1);
  EXPECT_GE(s.dc.Work() - before, 1600);

  // A clip of 3000 squares, then 100 rounds of SETPIXELV at every square's centre (red,
  // blue from the second round, green in the last), or a million OFFSETCLIPRGN and a
  // fill: the budget runs out after a dozen rounds, or a few ten thousand offsets, and
  // the drawing ends there.
  Bytes body;
  const std::uint32_t n = 3000;
  PutLe32(body, 32 + 16 * n);
  PutLe32(body, 5);
  for (std::uint32_t v : {32u, 1u, n, 16 * n, 0u, 0u, 1000u, 1000u}) PutLe32(body, v);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t x = (i % 60) * 16, y = (i / 60) * 20;
    for (std::uint32_t v : {x, y, x + 8, y + 8}) PutLe32(body, v);
  }
  for (const unsigned record : {15u, 26u}) {
    SCOPED_TRACE(record);
    EmfBuilder e;
    e.Raw(Emf::ExtSelectClipRgn, body);
    if (record == 15) {
      for (std::uint32_t round = 0; round < 100; ++round)
        for (std::uint32_t i = 0; i < n; ++i)
          e.Record(Emf::SetPixelV, {(i % 60) * 16 + 4, (i / 60) * 20 + 4,
                                    round == 99 ? kGreen
                                    : round > 0 ? kBlue
                                                : kRed});
    } else {
      for (int i = 0; i < 1000000; ++i) e.Record(Emf::OffsetClipRgn, {std::uint32_t(i % 2 ? 1 : -1), 0});
      EmfSelect(e, kNullPen);
      EmfBrush(e, 1, kRed);
      EmfSelect(e, 1);
      e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
    }
    // Drawn a device pixel to a surface pixel. The first square is drawn; the last
    // round, a million calls on, is not.
    const Raster r = Load(e.Finish(0, 0, 10000, 10000)).RenderAt(1000, 1000);
    if (record == 15) {
      EXPECT_TRUE(ColourAt(r, 4, 4) == kRed || ColourAt(r, 4, 4) == kBlue) << HexColour(ColourAt(r, 4, 4));
    } else {
      ExpectPixels(r, {{4, 4, kWhite}});
    }
  }
}

TEST(MetafileDrawingWork, AnOverflowingMappingEndsTheDrawing) {
  // A WMF whose window is scaled down until one unit is infinitely many pixels, then set
  // back: the drawing ended at the overflow, and the fill after it is left undrawn.
  for (const bool overflow : {false, true}) {
    SCOPED_TRACE(overflow);
    WmfBuilder w;
    WmfNullPen(w);
    WmfSelect(w, 0);
    WmfBrush(w, kRed);
    WmfSelect(w, 1);
    for (int i = 0; i < (overflow ? 80 : 20); ++i) w.Record(Wmf::ScaleWindowExt, {32767, 1, 32767, 1});
    w.Record(Wmf::SetWindowExt, {100, 100});
    w.Record(Wmf::Rectangle, {100, 100, 0, 0});
    ExpectPixels(Load(w.Finish(0, 0, 100, 100, 96)).Render(), {{50, 50, overflow ? kWhite : kRed}});
  }
  Surface s(98);
  s.dc.SetMapMode(metafile::kMmAnisotropic);
  s.dc.SetWindowExt(1e-300, 1e-300);
  EXPECT_FALSE(s.dc.Exhausted());
  s.dc.ScaleWindowExt(1, 1e10, 1, 1e10);
  EXPECT_TRUE(s.dc.Exhausted());
}

}  // namespace
}  // namespace platform
