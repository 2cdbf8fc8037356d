// Brushes drawn as GDI draws them: pattern brushes of monochrome bitmaps in the text and
// background colours of the moment they are used, pattern brushes of device bitmaps,
// every hatch style, and the binary raster operations of fills and lines. Small EMFs and
// WMFs made here, drawn one device pixel a surface pixel and checked at pixels away from
// the edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/metafile.h"
#include "platform/probe.h"
#include "platform/testing/metafile_builder.h"
#include "platform/testing/raster_colours.h"

namespace platform {
namespace {

using test_support::SparseDib1;

using Bytes = std::vector<std::uint8_t>;
using test_support::ColourAt;
using test_support::Emf;
using test_support::EmfBuilder;
using test_support::HexColour;
using test_support::Wmf;
using test_support::WmfBuilder;

constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0;
constexpr std::uint32_t kYellow = 0x00FFFF, kMagenta = 0xFF00FF, kCyan = 0xFFFF00;
constexpr std::uint32_t kNullPen = 0x80000008;

// An EMF of 100 × 100 device pixels (10 mm at 10 pixels a millimetre), drawn at its size:
// one logical unit is one surface pixel.
Raster DrawEmf(const EmfBuilder& e) {
  TMetafile m;
  m.LoadFromBytes(e.Finish(0, 0, 1000, 1000));
  return m.RenderAt(100, 100);
}
// A WMF of 100 × 100 units at 96 an inch, drawn at its size.
Raster DrawWmf(const WmfBuilder& w) {
  TMetafile m;
  m.LoadFromBytes(w.Finish(0, 0, 100, 100, 96));
  return m.Render();
}

void WmfColour(WmfBuilder& w, Wmf function, std::uint32_t c) { w.Record(function, {int(c & 0xFFFF), int(c >> 16)}); }

// The 8 × 8 pattern below: its top four rows are 0 bits (or the first colour), its
// bottom four 1 bits (or the second).
bool Bit(int, int y) { return y >= 4; }

/// A 1-bit DIB, 8 × 8, top down, colour table `zero`, `one` (COLORREFs).
Bytes Dib1(std::uint32_t zero, std::uint32_t one) {
  Bytes d;
  for (std::uint32_t v : {40u, 8u, std::uint32_t(-8)}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 1);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) PutLe32(d, v);
  for (std::uint32_t c : {zero, one}) PutLe32(d, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  for (int y = 0; y < 8; ++y) {
    d.push_back(Bit(0, y) ? 0xFF : 0);
    d.insert(d.end(), 3, 0);
  }
  return d;
}

/// A BITMAP16 (type, width, height, bytes a row, planes, bits a pixel, the rows), 8 × 8, of
/// 1 bit (the pattern's bits) or 24 bits (`zero` where a bit is 0, `one` where it is 1).
Bytes Bitmap16(int bits, std::uint32_t zero = 0, std::uint32_t one = 0) {
  Bytes b;
  const int row = (8 * bits + 15) / 16 * 2;
  for (int v : {0, 8, 8, row}) PutLe16(b, unsigned(v));
  b.push_back(1);
  b.push_back(std::uint8_t(bits));
  for (int y = 0; y < 8; ++y) {
    Bytes r(std::size_t(row), 0);
    for (int x = 0; x < 8; ++x) {
      if (bits == 1) {
        if (Bit(x, y)) r[0] |= std::uint8_t(0x80 >> x);
        continue;
      }
      const std::uint32_t c = Bit(x, y) ? one : zero;
      for (int i = 0; i < 3; ++i) r[std::size_t(x * 3 + i)] = std::uint8_t(c >> (8 * (2 - i)));  // blue first
    }
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

/// EMR_CREATEMONOBRUSH or EMR_CREATEDIBPATTERNBRUSHPT of `dib` as object `index`.
void EmfPatternBrush(EmfBuilder& e, Emf type, std::uint32_t index, const Bytes& dib) {
  const std::uint32_t info = 48;  // the header and two colours
  Bytes body;
  for (std::uint32_t v : {index, 0u, 32u, info, 32u + info, std::uint32_t(dib.size()) - info}) PutLe32(body, v);
  body.insert(body.end(), dib.begin(), dib.end());
  e.Raw(type, body);
}

/// META_DIBCREATEPATTERNBRUSH: style, usage, the bitmap.
void WmfDibPatternBrush(WmfBuilder& w, int style, int usage, const Bytes& bitmap) {
  Bytes p;
  PutLe16(p, unsigned(style));
  PutLe16(p, unsigned(usage));
  p.insert(p.end(), bitmap.begin(), bitmap.end());
  w.Raw(Wmf::DibCreatePatternBrush, p);
}

/// META_CREATEPATTERNBRUSH: a BITMAP16's fields with its bits' address (14 bytes), 18
/// reserved bytes, the rows.
void WmfCreatePatternBrush(WmfBuilder& w, const Bytes& bitmap) {
  Bytes p(bitmap.begin(), bitmap.begin() + 10);
  p.insert(p.end(), 4 + 18, 0xEE);
  p.insert(p.end(), bitmap.begin() + 10, bitmap.end());
  w.Raw(Wmf::CreatePatternBrush, p);
}

TEST(MetafileBrushes, MonochromePatternsTakeTheColoursOfTheMomentTheyAreDrawn) {
  // Each brush is selected, then the left half drawn with the text colour red and the
  // background green, then the right half with blue and yellow. A monochrome bitmap's
  // brush shows its 0 bits in the text colour and its 1 bits in the background colour of
  // each moment; a DIB pattern (and a colour bitmap) keeps its own colours.
  struct Case {
    const char* what;
    bool emf;
    std::function<void(EmfBuilder&)> emf_brush;  // made as object 1
    std::function<void(WmfBuilder&)> wmf_brush;  // made in slot 1 (the pen takes 0)
    std::uint32_t zero = 0, one = 0;             // its own colours; none (0, 0): monochrome
  };
  const std::vector<Case> cases = {
      {"EMF mono brush, whatever its table says", true,
       [](EmfBuilder& e) { EmfPatternBrush(e, Emf::CreateMonoBrush, 1, Dib1(kMagenta, kCyan)); }, nullptr},
      {"EMF DIB pattern of one bit", true,
       [](EmfBuilder& e) { EmfPatternBrush(e, Emf::CreateDibPatternBrushPt, 1, Dib1(kMagenta, kCyan)); }, nullptr,
       kMagenta, kCyan},
      {"WMF BS_PATTERN of a monochrome DIB", false, nullptr,
       [](WmfBuilder& w) { WmfDibPatternBrush(w, 3, 0, Dib1(kBlack, kWhite)); }},
      {"WMF DIB pattern of a black and white DIB", false, nullptr,
       [](WmfBuilder& w) { WmfDibPatternBrush(w, 5, 0, Dib1(kBlack, kWhite)); }, kBlack, kWhite},
      {"WMF BS_PATTERN: RGB colours whatever the usage says", false, nullptr,
       [](WmfBuilder& w) { WmfDibPatternBrush(w, 3, 1, Dib1(kMagenta, kCyan)); }, kMagenta, kCyan},
      {"WMF BS_PATTERN of a device bitmap of one bit", false, nullptr,
       [](WmfBuilder& w) { WmfDibPatternBrush(w, 3, 0, Bitmap16(1)); }},
      {"WMF BS_PATTERN of a device bitmap of 24 bits", false, nullptr,
       [](WmfBuilder& w) { WmfDibPatternBrush(w, 3, 0, Bitmap16(24, kMagenta, kCyan)); }, kMagenta, kCyan},
      {"WMF CREATEPATTERNBRUSH of one bit", false, nullptr,
       [](WmfBuilder& w) { WmfCreatePatternBrush(w, Bitmap16(1)); }},
      {"WMF CREATEPATTERNBRUSH of 24 bits", false, nullptr,
       [](WmfBuilder& w) { WmfCreatePatternBrush(w, Bitmap16(24, kMagenta, kCyan)); }, kMagenta, kCyan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raster r;
    if (c.emf) {
      EmfBuilder e;
      e.Record(Emf::SelectObject, {kNullPen});
      c.emf_brush(e);
      e.Record(Emf::SelectObject, {1});
      e.Record(Emf::SetTextColor, {kRed});
      e.Record(Emf::SetBkColor, {kGreen});
      e.Record(Emf::Rectangle, {0, 0, 51, 101});
      e.Record(Emf::SetTextColor, {kBlue});
      e.Record(Emf::SetBkColor, {kYellow});
      e.Record(Emf::Rectangle, {50, 0, 101, 101});
      r = DrawEmf(e);
    } else {
      WmfBuilder w;
      w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});
      w.Record(Wmf::SelectObject, {0});
      c.wmf_brush(w);
      w.Record(Wmf::SelectObject, {1});
      WmfColour(w, Wmf::SetTextColor, kRed);
      WmfColour(w, Wmf::SetBkColor, kGreen);
      w.Record(Wmf::Rectangle, {101, 51, 0, 0});
      WmfColour(w, Wmf::SetTextColor, kBlue);
      WmfColour(w, Wmf::SetBkColor, kYellow);
      w.Record(Wmf::Rectangle, {101, 101, 0, 50});
      r = DrawWmf(w);
    }
    const bool mono = c.zero == 0 && c.one == 0;
    // Rows 2 and 10 are 0 bits, rows 6 and 14 are 1 bits, on either side.
    for (const int y : {2, 10}) {
      EXPECT_EQ(HexColour(ColourAt(r, 20, y)), HexColour(mono ? kRed : c.zero)) << "left, row " << y;
      EXPECT_EQ(HexColour(ColourAt(r, 80, y)), HexColour(mono ? kBlue : c.zero)) << "right, row " << y;
    }
    for (const int y : {6, 14}) {
      EXPECT_EQ(HexColour(ColourAt(r, 20, y)), HexColour(mono ? kGreen : c.one)) << "left, row " << y;
      EXPECT_EQ(HexColour(ColourAt(r, 80, y)), HexColour(mono ? kYellow : c.one)) << "right, row " << y;
    }
  }
}

/// A 1-bit BITMAP16, `side` × `side`, of which only the first row is there.
Bytes SparseBitmap16(int side) {
  Bytes b;
  for (int v : {0, side, side, (side + 15) / 16 * 2}) PutLe16(b, unsigned(v));
  b.push_back(1);
  b.push_back(1);
  b.resize(b.size() + std::size_t((side + 15) / 16 * 2), 0);
  return b;
}

TEST(MetafileDrawingWork, MonochromePatternsAreChargedEachTimeTheyAreColoured) {
  // A large monochrome pattern is coloured (each of its pixels worked) when it is drawn in
  // colours it was not last drawn in: forty fills that change the text colour each time
  // spend the budget and the red rectangle after them is left undrawn; forty in the same
  // colours colour it once.
  constexpr int kSide = 2048;
  for (const bool changing : {false, true}) {
    SCOPED_TRACE(changing ? "colours changed each time" : "the same colours");
    EmfBuilder e;
    e.Record(Emf::SelectObject, {kNullPen});
    EmfPatternBrush(e, Emf::CreateMonoBrush, 1, SparseDib1(kSide));
    e.Record(Emf::SelectObject, {1});
    for (int i = 0; i < 40; ++i) {
      e.Record(Emf::SetTextColor, {changing && i % 2 ? kBlue : kBlack});
      e.Record(Emf::Rectangle, {60, 0, 70, 10});
    }
    e.Record(Emf::CreateBrushIndirect, {2, 0, kRed, 0});
    e.Record(Emf::SelectObject, {2});
    e.Record(Emf::Rectangle, {0, 0, 51, 101});
    EXPECT_EQ(HexColour(ColourAt(DrawEmf(e), 20, 50)), HexColour(changing ? kWhite : kRed));
  }
}

TEST(MetafileBrushes, DeviceBitmapBrushesAreChargedAndProbed) {
  // A pattern brush of a device bitmap is charged to the work budget before it is decoded
  // and the probe counts what it takes: one record leaves the budget for a rectangle after
  // it; forty spend it and the rectangle is left undrawn.
  constexpr int kSide = 2048;
  const Bytes big = SparseBitmap16(kSide);
  const std::uint64_t decoded = std::uint64_t(kSide) * kSide * 4;
  struct Case {
    const char* what;
    std::function<void(WmfBuilder&)> brush;
  };
  const std::vector<Case> cases = {
      {"DIBCREATEPATTERNBRUSH of BS_PATTERN", [&](WmfBuilder& w) { WmfDibPatternBrush(w, 3, 0, big); }},
      {"CREATEPATTERNBRUSH", [&](WmfBuilder& w) { WmfCreatePatternBrush(w, big); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int n : {1, 40}) {
      WmfBuilder w;
      w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});
      w.Record(Wmf::SelectObject, {0});
      for (int i = 0; i < n; ++i) {
        c.brush(w);
        w.Record(Wmf::DeleteObject, {1});
      }
      w.Record(Wmf::CreateBrushIndirect, {0, int(kRed & 0xFFFF), int(kRed >> 16), 0});
      w.Record(Wmf::SelectObject, {1});
      w.Record(Wmf::Rectangle, {100, 50, 0, 0});
      const Bytes bytes = w.Finish(0, 0, 100, 100, 96);
      ASSERT_LT(bytes.size(), 1000u * std::size_t(n));
      TMetafile m;
      m.LoadFromBytes(bytes);
      EXPECT_EQ(HexColour(ColourAt(m.Render(), 20, 50)), HexColour(n == 1 ? kRed : kWhite)) << n << " records";
      const DecodeProbe p = ProbeMetafile(bytes, bytes.size(), 98, 98);
      ASSERT_EQ(p.verdict, DecodeProbe::Verdict::Decodes);
      EXPECT_GE(p.memory_bytes, bytes.size() + 2 * decoded) << "the bitmap being decoded";
    }
  }
}

TEST(MetafileBrushes, PatternBrushRecordsThatLieKeepTheirSlot) {
  // Each record below makes no pattern it could draw, yet takes its slot as GDI's would
  // (1, after the pen's 0): the red brush made next lands in slot 2 and fills the picture.
  struct Case {
    const char* what;
    std::function<void(WmfBuilder&)> brush;
  };
  Bytes eight_bits = Bitmap16(1);
  eight_bits[9] = 8;  // a device palette's bitmap: not drawn
  Bytes no_rows = Bitmap16(1);
  no_rows.resize(10);
  const std::vector<Case> cases = {
      {"CREATEPATTERNBRUSH shorter than its fields",
       [](WmfBuilder& w) {
         w.Record(Wmf::CreatePatternBrush, {0, 8});
       }},
      {"CREATEPATTERNBRUSH without rows", [&](WmfBuilder& w) { WmfCreatePatternBrush(w, no_rows); }},
      {"CREATEPATTERNBRUSH of eight bits", [&](WmfBuilder& w) { WmfCreatePatternBrush(w, eight_bits); }},
      {"BS_PATTERN of neither a DIB nor a device bitmap",
       [](WmfBuilder& w) {
         WmfDibPatternBrush(w, 3, 0, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
       }},
      {"BS_PATTERN of a device bitmap of a huge width",
       [](WmfBuilder& w) { WmfDibPatternBrush(w, 3, 0, SparseBitmap16(32767)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WmfBuilder w;
    w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});
    w.Record(Wmf::SelectObject, {0});
    c.brush(w);
    w.Record(Wmf::CreateBrushIndirect, {0, int(kRed & 0xFFFF), int(kRed >> 16), 0});
    w.Record(Wmf::SelectObject, {2});
    w.Record(Wmf::Rectangle, {101, 101, 0, 0});
    const Bytes bytes = w.Finish(0, 0, 100, 100, 96);
    TMetafile m;
    m.LoadFromBytes(bytes);
    EXPECT_EQ(HexColour(ColourAt(m.Render(), 50, 50)), HexColour(kRed));
    EXPECT_EQ(ProbeMetafile(bytes, bytes.size(), 98, 98).verdict, DecodeProbe::Verdict::Decodes);
  }
}

// Whether the pixels of `colour` in the box [x0, x1) × [y0, y1) of `r` hold a line along
// (dx, dy): a run of eight of them.
bool HasLine(const Raster& r, std::uint32_t colour, int dx, int dy, int x0 = 30, int y0 = 30, int x1 = 70,
             int y1 = 70) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int k = 0;
      while (k < 8 && ColourAt(r, x + k * dx, y + k * dy) == colour) ++k;
      if (k == 8) return true;
    }
  return false;
}

TEST(MetafileBrushes, EveryHatchStyle) {
  // A hatched brush of blue lines over a green background (OPAQUE) fills the picture.
  // The six hatches are lines along their directions, every eight device pixels, placed
  // on the device whatever the window origin; the styles after them are plain colours:
  // the brush's own (solid or dithered), the text colour's, the background colour's.
  struct Direction {
    int dx, dy;
  };
  const Direction across{1, 0}, down{0, 1}, falling{1, 1}, rising{1, -1};
  struct Case {
    const char* what;
    int hatch;
    std::vector<Direction> lines;  // for a pattern
    std::uint32_t plain = 0;       // otherwise
  };
  const std::vector<Case> cases = {
      {"HS_HORIZONTAL", 0, {across}},
      {"HS_VERTICAL", 1, {down}},
      {"HS_FDIAGONAL: downward, left to right", 2, {falling}},
      {"HS_BDIAGONAL: upward, left to right", 3, {rising}},
      {"HS_CROSS", 4, {across, down}},
      {"HS_DIAGCROSS", 5, {falling, rising}},
      {"HS_SOLIDCLR", 6, {}, kBlue},
      {"HS_DITHEREDCLR", 7, {}, kBlue},
      {"HS_SOLIDTEXTCLR", 8, {}, kRed},
      {"HS_DITHEREDTEXTCLR", 9, {}, kRed},
      {"HS_SOLIDBKCLR", 10, {}, kGreen},
      {"HS_DITHEREDBKCLR", 11, {}, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drawn at one device pixel a surface pixel, or at half that (a device of 200 × 200).
    const auto draw = [&](int origin, int scale = 1) {
      EmfBuilder e;
      e.Record(Emf::SelectObject, {kNullPen});
      e.Record(Emf::SetTextColor, {kRed});
      e.Record(Emf::SetBkColor, {kGreen});
      e.Record(Emf::SetBkMode, {2});
      e.Record(Emf::SetWindowOrgEx, {std::uint32_t(origin), std::uint32_t(origin)});
      e.Record(Emf::CreateBrushIndirect, {1, 2, kBlue, std::uint32_t(c.hatch)});
      e.Record(Emf::SelectObject, {1});
      e.Record(Emf::Rectangle, {0, 0, std::uint32_t(200 * scale), std::uint32_t(200 * scale)});
      TMetafile m;
      m.LoadFromBytes(e.Finish(0, 0, 1000 * scale, 1000 * scale));
      return m.RenderAt(100, 100);
    };
    const Raster r = draw(0);
    if (c.lines.empty()) {
      int others = 0;
      for (int y = 30; y < 70; ++y)
        for (int x = 30; x < 70; ++x) others += ColourAt(r, x, y) != c.plain;
      EXPECT_EQ(others, 0) << "pixels not " << HexColour(c.plain);
      continue;
    }
    for (const Direction d : {across, down, falling, rising}) {
      bool expected = false;
      for (const Direction l : c.lines) expected |= l.dx == d.dx && l.dy == d.dy;
      EXPECT_EQ(HasLine(r, kBlue, d.dx, d.dy), expected) << "lines along " << d.dx << "," << d.dy;
    }
    // Every eight pixels, across and down; the gaps in the background colour.
    int lines = 0, gaps = 0, unlike = 0;
    for (int y = 30; y < 70; ++y)
      for (int x = 30; x < 70; ++x) {
        const std::uint32_t p = ColourAt(r, x, y);
        lines += p == kBlue;
        gaps += p == kGreen;
        unlike += p != ColourAt(r, x + 8, y) || p != ColourAt(r, x, y + 8);
      }
    EXPECT_EQ(lines + gaps, 40 * 40);
    EXPECT_GT(gaps, lines);
    EXPECT_EQ(unlike, 0);
    // Three or six logical units further, the same device pixels.
    for (const int scale : {1, 2}) {
      const Raster at_origin = draw(0, scale), moved = draw(-3 * scale, scale);
      int moved_unlike = 0;
      for (int y = 30; y < 70; ++y)
        for (int x = 30; x < 70; ++x) moved_unlike += ColourAt(at_origin, x, y) != ColourAt(moved, x, y);
      EXPECT_EQ(moved_unlike, 0) << "the hatch moved with the window origin, " << scale << " device pixels a pixel";
    }
  }
}

TEST(MetafileBrushes, EveryBinaryRasterOperationOnFillsAndLines) {
  // Over a ground of D, a rectangle filled with a brush of P (the left half) and a wide
  // line of a pen of P (on the right) under each of GDI's sixteen binary raster
  // operations: each pixel becomes the operation's function of P and D, bit by bit. A mode
  // past them is refused: the one before stays.
  constexpr std::uint32_t kD = 0x0F5AC3, kP = 0x33CC55;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> modes;  // set in turn
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> f;
  };
  using C = std::uint32_t;
  const std::vector<Case> cases = {
      {"R2_BLACK", {1}, [](C, C) { return C(0); }},
      {"R2_NOTMERGEPEN", {2}, [](C p, C d) { return ~(p | d); }},
      {"R2_MASKNOTPEN", {3}, [](C p, C d) { return ~p & d; }},
      {"R2_NOTCOPYPEN", {4}, [](C p, C) { return ~p; }},
      {"R2_MASKPENNOT", {5}, [](C p, C d) { return p & ~d; }},
      {"R2_NOT", {6}, [](C, C d) { return ~d; }},
      {"R2_XORPEN", {7}, [](C p, C d) { return p ^ d; }},
      {"R2_NOTMASKPEN", {8}, [](C p, C d) { return ~(p & d); }},
      {"R2_MASKPEN", {9}, [](C p, C d) { return p & d; }},
      {"R2_NOTXORPEN", {10}, [](C p, C d) { return ~(p ^ d); }},
      {"R2_NOP", {11}, [](C, C d) { return d; }},
      {"R2_MERGENOTPEN", {12}, [](C p, C d) { return ~p | d; }},
      {"R2_COPYPEN", {13}, [](C p, C) { return p; }},
      {"R2_MERGEPENNOT", {14}, [](C p, C d) { return p | ~d; }},
      {"R2_MERGEPEN", {15}, [](C p, C d) { return p | d; }},
      {"R2_WHITE", {16}, [](C, C) { return C(0xFFFFFF); }},
      {"R2_XORPEN, then 0", {7, 0}, [](C p, C d) { return p ^ d; }},
      {"R2_MASKPEN, then 17", {9, 17}, [](C p, C d) { return p & d; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmfBuilder e;
    e.Record(Emf::SelectObject, {kNullPen});
    e.Record(Emf::CreateBrushIndirect, {1, 0, kD, 0});
    e.Record(Emf::SelectObject, {1});
    e.Record(Emf::Rectangle, {0, 0, 101, 101});
    for (const std::uint32_t mode : c.modes) e.Record(Emf::SetRop2, {mode});
    e.Record(Emf::CreateBrushIndirect, {2, 0, kP, 0});
    e.Record(Emf::SelectObject, {2});
    e.Record(Emf::Rectangle, {0, 0, 51, 101});
    e.Record(Emf::CreatePen, {3, 0, 20, 0, kP});  // PS_SOLID, 20 wide
    e.Record(Emf::SelectObject, {3});
    e.Record(Emf::MoveToEx, {60, 50});
    e.Record(Emf::LineTo, {95, 50});
    const Raster r = DrawEmf(e);
    const std::uint32_t expected = c.f(kP, kD) & 0xFFFFFF;
    EXPECT_EQ(HexColour(ColourAt(r, 25, 50)), HexColour(expected)) << "the fill";
    EXPECT_EQ(HexColour(ColourAt(r, 78, 50)), HexColour(expected)) << "the line";
    EXPECT_EQ(HexColour(ColourAt(r, 78, 20)), HexColour(kD)) << "beside the line";
  }
}

}  // namespace
}  // namespace platform
