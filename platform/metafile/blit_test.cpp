// Blits drawn as GDI draws them: every ternary raster operation on the surface's pixels,
// monochrome sources in the text and background colours, masks, transparent colours, and
// destinations carried through the world transform. Small EMFs and WMFs made here, checked
// at pixels away from the edges.
#include <gtest/gtest.h>

#include <QPoint>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/metafile.h"
#include "platform/metafile/player.h"
#include "platform/probe.h"
#include "platform/testing/metafile_builder.h"
#include "platform/testing/raster_colours.h"

namespace platform {
namespace {

using test_support::SparseDib1;

using test_support::ColourAt;
using test_support::HexColour;

using Bytes = std::vector<std::uint8_t>;
using test_support::Emf;
using test_support::EmfBuilder;
using test_support::FloatBits;
using test_support::Wmf;
using test_support::WmfBuilder;

constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0;
constexpr std::uint32_t kNullPen = 0x80000008;

Raster Draw(const Bytes& bytes, int side = 100) {
  TMetafile m;
  m.LoadFromBytes(bytes);
  return m.RenderAt(side, side);
}

/// A 24-bit DIB, `w` × `h`, top down, each pixel the COLORREF `pixel(x, y)`.
Bytes Dib24(int w, int h, const std::function<std::uint32_t(int, int)>& pixel) {
  Bytes d;
  for (std::uint32_t v : {40u, std::uint32_t(w), std::uint32_t(-h)}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 24);
  for (int i = 0; i < 6; ++i) PutLe32(d, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = pixel(x, y);
      for (std::uint32_t b : {c >> 16, c >> 8, c}) d.push_back(std::uint8_t(b));
    }
    while (d.size() % 4) d.push_back(0);
  }
  return d;
}
Bytes Solid24(std::uint32_t c) {
  return Dib24(2, 2, [c](int, int) { return c; });
}

/// A 1-bit DIB, `w` × `h` (w ≤ 32), top down, colour table `zero`, `one`; bit (x, y) is
/// `bit(x, y)`.
Bytes Dib1(int w, int h, std::uint32_t zero, std::uint32_t one, const std::function<bool(int, int)>& bit) {
  Bytes d;
  for (std::uint32_t v : {40u, std::uint32_t(w), std::uint32_t(-h)}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 1);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u}) PutLe32(d, v);
  for (std::uint32_t c : {zero, one}) PutLe32(d, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  for (int y = 0; y < h; ++y) {
    std::uint32_t row = 0;
    for (int x = 0; x < w; ++x)
      if (bit(x, y)) row |= 0x80000000u >> x;
    for (int i = 3; i >= 0; --i) d.push_back(std::uint8_t(row >> (8 * i)));
  }
  return d;
}

std::size_t InfoSize(const Bytes& dib) { return 40 + 4 * std::size_t(GetLe16(&dib[14]) == 1 ? 2 : 0); }

/// EMR_BITBLT or EMR_STRETCHBLT (the DIB stretched from its whole size) of `dib` onto
/// (x, y, w, h) with `rop`; without a DIB, the brush alone.
void EmfBlt(EmfBuilder& e, const Bytes& dib, int x, int y, int w, int h, std::uint32_t rop) {
  Bytes b;
  for (int v : {0, 0, 0, 0, x, y, w, h}) PutLe32(b, std::uint32_t(v));
  PutLe32(b, rop);
  PutLe32(b, 0);  // xSrc
  PutLe32(b, 0);  // ySrc
  for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutLe32(b, FloatBits(f));
  PutLe32(b, kWhite);  // BkColorSrc
  PutLe32(b, 0);       // DIB_RGB_COLORS
  const std::uint32_t info = std::uint32_t(dib.empty() ? 0 : InfoSize(dib));
  const std::uint32_t at = 108;  // after the fixed fields
  for (std::uint32_t v : {dib.empty() ? 0 : at, info, dib.empty() ? 0 : at + info, std::uint32_t(dib.size() - info)})
    PutLe32(b, v);
  PutLe32(b, dib.empty() ? 0 : GetLe32(&dib[4]));                                // cxSrc
  PutLe32(b, dib.empty() ? 0 : std::uint32_t(-std::int32_t(GetLe32(&dib[8]))));  // cySrc (top down)
  b.insert(b.end(), dib.begin(), dib.end());
  e.Raw(Emf::StretchBlt, b);
}

void EmfBrush(EmfBuilder& e, unsigned index, std::uint32_t colour) {
  e.Record(Emf::CreateBrushIndirect, {index, 0, colour, 0});
  e.Record(Emf::SelectObject, {index});
}

/// A 100 × 100 picture (1000 × 1000 logical units) filled with `d`, the brush `p`.
EmfBuilder Ground(std::uint32_t d, std::uint32_t p) {
  EmfBuilder e;
  e.Record(Emf::SelectObject, {kNullPen});
  EmfBrush(e, 1, d);
  e.Record(Emf::Rectangle, {0, 0, 1001, 1001});
  EmfBrush(e, 2, p);
  return e;
}

TEST(MetafileBlits, EveryRasterOperationWorksOnTheSurfacesPixels) {
  // Destination, brush and source colours with every bit combination in their channels.
  const std::uint32_t d = 0x3C0FF0, p = 0x5A33CC, s = 0x669966;
  struct Case {
    const char* name;
    std::uint32_t rop;
    std::function<std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t)> expected;  // of P, S, D
  };
  const std::vector<Case> cases = {
      {"SRCCOPY", 0x00CC0020, [](auto, auto S, auto) { return S; }},
      {"SRCAND", 0x008800C6, [](auto, auto S, auto D) { return S & D; }},
      {"SRCPAINT", 0x00EE0086, [](auto, auto S, auto D) { return S | D; }},
      {"SRCINVERT", 0x00660046, [](auto, auto S, auto D) { return S ^ D; }},
      {"SRCERASE", 0x00440328, [](auto, auto S, auto D) { return S & ~D; }},
      {"NOTSRCCOPY", 0x00330008, [](auto, auto S, auto) { return ~S; }},
      {"NOTSRCERASE", 0x001100A6, [](auto, auto S, auto D) { return ~(S | D); }},
      {"MERGECOPY", 0x00C000CA, [](auto P, auto S, auto) { return P & S; }},
      {"MERGEPAINT", 0x00BB0226, [](auto, auto S, auto D) { return ~S | D; }},
      {"PATCOPY", 0x00F00021, [](auto P, auto, auto) { return P; }},
      {"PATPAINT", 0x00FB0A09, [](auto P, auto S, auto D) { return P | ~S | D; }},
      {"PATINVERT", 0x005A0049, [](auto P, auto, auto D) { return P ^ D; }},
      {"DSTINVERT", 0x00550009, [](auto, auto, auto D) { return ~D; }},
      {"BLACKNESS", 0x00000042, [](auto, auto, auto) { return 0u; }},
      {"WHITENESS", 0x00FF0062, [](auto, auto, auto) { return 0xFFFFFFu; }},
      {"the destination", 0x00AA0029, [](auto, auto, auto D) { return D; }},
      {"DPSao (0xA8)", 0x00A803A9, [](auto P, auto S, auto D) { return (P | S) & D; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder e = Ground(d, p);
    EmfBlt(e, Solid24(s), 200, 200, 600, 600, c.rop);
    const Raster r = Draw(e.Finish(0, 0, 10000, 10000));
    EXPECT_EQ(HexColour(ColourAt(r, 50, 50)), HexColour(c.expected(p, s, d) & 0xFFFFFF));
    EXPECT_EQ(HexColour(ColourAt(r, 10, 10)), HexColour(d)) << "outside the destination";
  }
  // Without a source record, the operations of the brush alone still work (PatBlt).
  EmfBuilder e = Ground(d, p);
  EmfBlt(e, {}, 200, 200, 600, 600, 0x005A0049);
  EXPECT_EQ(HexColour(ColourAt(Draw(e.Finish(0, 0, 10000, 10000)), 50, 50)), HexColour(p ^ d));
}

TEST(MetafileBlits, MonochromeSourcesTakeTheTextAndBackgroundColours) {
  // A bitmap recorded from a monochrome one (table black, white): 0 bits in the text
  // colour, 1 bits in the background colour. Another 1-bit DIB keeps its own colours.
  const auto left_half = [](int x, int) { return x < 2; };
  struct Case {
    const char* what;
    std::uint32_t zero, one;    // the table
    std::uint32_t left, right;  // expected: 1 bits on the left
  };
  for (const Case& c : {Case{"monochrome", kBlack, kWhite, kGreen, kRed}, Case{"coloured", kBlue, kRed, kRed, kBlue}}) {
    SCOPED_TRACE(c.what);
    EmfBuilder e = Ground(kWhite, kWhite);
    e.Record(Emf::SetTextColor, {kRed});
    e.Record(Emf::SetBkColor, {kGreen});
    EmfBlt(e, Dib1(4, 4, c.zero, c.one, left_half), 0, 0, 1000, 1000, 0x00CC0020);
    const Raster r = Draw(e.Finish(0, 0, 10000, 10000));
    EXPECT_EQ(HexColour(ColourAt(r, 20, 50)), HexColour(c.left));
    EXPECT_EQ(HexColour(ColourAt(r, 80, 50)), HexColour(c.right));
  }
}

TEST(MetafileBlits, IconMaskedBySrcAndThenSrcInvert) {
  // The way icons are drawn: the mask ANDed (black where the icon is), then the image
  // XORed (black around it). The icon's own black stays black; around it the ground shows.
  const auto inside = [](int x, int y) { return x >= 1 && x <= 2 && y >= 1 && y <= 2; };
  const Bytes mask = Dib1(4, 4, kBlack, kWhite, [&](int x, int y) { return !inside(x, y); });
  const Bytes image = Dib24(4, 4, [&](int x, int y) { return !inside(x, y) ? kBlack : x == 1 ? kBlack : kBlue; });
  EmfBuilder e = Ground(kGreen, kWhite);
  EmfBlt(e, mask, 0, 0, 1000, 1000, 0x008800C6);   // SRCAND
  EmfBlt(e, image, 0, 0, 1000, 1000, 0x00660046);  // SRCINVERT
  const Raster r = Draw(e.Finish(0, 0, 10000, 10000));
  EXPECT_EQ(HexColour(ColourAt(r, 10, 10)), HexColour(kGreen)) << "around the icon";
  EXPECT_EQ(HexColour(ColourAt(r, 37, 50)), HexColour(kBlack)) << "the icon's black";
  EXPECT_EQ(HexColour(ColourAt(r, 62, 50)), HexColour(kBlue)) << "the icon's blue";
}

// EMR_MASKBLT of a 4 × 4 source, which it does not stretch, onto (0, 0, 4, 4) with `rop`
// and `mask` at (mx, my); a world transform makes that the whole picture.
void EmfMaskBlt(EmfBuilder& e, const Bytes& source, const Bytes& mask, std::uint32_t rop, int mx = 0, int my = 0,
                const std::function<void(Bytes&)>& patch = {}) {
  e.Record(Emf::SetWorldTransform, {FloatBits(250), 0, 0, FloatBits(250), 0, 0});
  Bytes b;
  for (int v : {0, 0, 0, 0, 0, 0, 4, 4}) PutLe32(b, std::uint32_t(v));
  PutLe32(b, rop);
  PutLe32(b, 0);
  PutLe32(b, 0);
  for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutLe32(b, FloatBits(f));
  PutLe32(b, kWhite);
  PutLe32(b, 0);
  const std::uint32_t si = std::uint32_t(InfoSize(source)), mi = std::uint32_t(mask.empty() ? 0 : InfoSize(mask));
  const std::uint32_t at = 128;
  for (std::uint32_t v : {at, si, at + si, std::uint32_t(source.size() - si)}) PutLe32(b, v);
  PutLe32(b, std::uint32_t(mx));
  PutLe32(b, std::uint32_t(my));
  PutLe32(b, 0);
  const std::uint32_t m_at = at + std::uint32_t(source.size());
  for (std::uint32_t v : {mask.empty() ? 0 : m_at, mi, mask.empty() ? 0 : m_at + mi, std::uint32_t(mask.size() - mi)})
    PutLe32(b, v);
  b.insert(b.end(), source.begin(), source.end());
  b.insert(b.end(), mask.begin(), mask.end());
  if (patch) patch(b);
  e.Raw(Emf::MaskBlt, b);
}

TEST(MetafileBlits, MaskBltChoosesTheOperationByTheMask) {
  // MAKEROP4(SRCCOPY, the destination): the source where the mask is 1, the ground where
  // it is 0, whatever colours the mask's table gives its bits; without a mask, the
  // foreground operation everywhere. A mask smaller than the source repeats.
  const Bytes source = Solid24(kBlue);
  const auto left = [](int x, int) { return x < 2; };
  struct Case {
    const char* what;
    Bytes mask;
    int mask_x;
    std::uint32_t at_left, at_right, at_bottom_right;
  };
  const std::vector<Case> cases = {
      {"mask", Dib1(4, 4, kBlack, kWhite, left), 0, kBlue, kGreen, kGreen},
      {"table reversed", Dib1(4, 4, kWhite, kBlack, left), 0, kBlue, kGreen, kGreen},
      {"no mask", {}, 0, kBlue, kBlue, kBlue},
      {"mask repeated", Dib1(2, 2, kBlack, kWhite, [](int x, int y) { return x == 0 && y == 0; }), 0, kBlue, kGreen,
       kGreen},
      {"mask from its third column", Dib1(4, 4, kBlack, kWhite, left), 2, kGreen, kBlue, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmfBuilder e = Ground(kGreen, kWhite);
    EmfMaskBlt(e, Dib24(4, 4, [](int, int) { return kBlue; }), c.mask, 0xAACC0020, c.mask_x);
    const Raster r = Draw(e.Finish(0, 0, 10000, 10000));
    EXPECT_EQ(HexColour(ColourAt(r, 12, 12)), HexColour(c.at_left));
    EXPECT_EQ(HexColour(ColourAt(r, 87, 12)), HexColour(c.at_right));
    EXPECT_EQ(HexColour(ColourAt(r, 87, 87)), HexColour(c.at_bottom_right));
  }
  // Repeated: the 2 × 2 mask's one set bit lands on source pixel (2, 2) too.
  EmfBuilder e = Ground(kGreen, kWhite);
  EmfMaskBlt(e, Dib24(4, 4, [](int, int) { return kBlue; }),
             Dib1(2, 2, kBlack, kWhite, [](int x, int y) { return x == 0 && y == 0; }), 0xAACC0020);
  EXPECT_EQ(HexColour(ColourAt(Draw(e.Finish(0, 0, 10000, 10000)), 62, 62)), HexColour(kBlue));
}

TEST(MetafileBlits, DestinationsFollowTheWorldTransform) {
  // A quarter turn about the picture's centre: the blit's left column (red) lands at the
  // top, its right column (blue) at the bottom. Then a PlgBlt onto a parallelogram.
  const Bytes two = Dib24(2, 2, [](int x, int) { return x == 0 ? kRed : kBlue; });
  EmfBuilder e = Ground(kWhite, kWhite);
  // x' = -y + 1000, y' = x: eM11 0, eM12 1, eM21 -1, eM22 0.
  e.Record(Emf::SetWorldTransform,
           {FloatBits(0), FloatBits(1), FloatBits(-1), FloatBits(0), FloatBits(1000), FloatBits(0)});
  EmfBlt(e, two, 0, 0, 1000, 1000, 0x00CC0020);
  const Raster r = Draw(e.Finish(0, 0, 10000, 10000));
  EXPECT_EQ(HexColour(ColourAt(r, 50, 20)), HexColour(kRed));
  EXPECT_EQ(HexColour(ColourAt(r, 50, 80)), HexColour(kBlue));
  // The same under a raster operation that is worked out by pixel.
  EmfBuilder x = Ground(kWhite, kWhite);
  x.Record(Emf::SetWorldTransform,
           {FloatBits(0), FloatBits(1), FloatBits(-1), FloatBits(0), FloatBits(1000), FloatBits(0)});
  EmfBlt(x, two, 0, 0, 1000, 500, 0x008800C6);  // SRCAND onto white: the source
  const Raster q = Draw(x.Finish(0, 0, 10000, 10000));
  EXPECT_EQ(HexColour(ColourAt(q, 75, 20)), HexColour(kRed));
  EXPECT_EQ(HexColour(ColourAt(q, 75, 80)), HexColour(kBlue));
  EXPECT_EQ(HexColour(ColourAt(q, 25, 50)), HexColour(kWhite)) << "the rotated half left as it was";
}

// EMR_PLGBLT of `dib` (all of it) onto the parallelogram of a, b, c, without a mask.
void EmfPlgBlt(EmfBuilder& e, const Bytes& dib, QPoint a, QPoint b_, QPoint c,
               const std::function<void(Bytes&)>& patch = {}) {
  Bytes b;
  for (int v : {0, 0, 0, 0, a.x(), a.y(), b_.x(), b_.y(), c.x(), c.y()}) PutLe32(b, std::uint32_t(v));
  for (int v : {0, 0, int(GetLe32(&dib[4])), -std::int32_t(GetLe32(&dib[8]))}) PutLe32(b, std::uint32_t(v));
  for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutLe32(b, FloatBits(f));
  PutLe32(b, kWhite);
  PutLe32(b, 0);
  const std::uint32_t info = std::uint32_t(InfoSize(dib));
  for (std::uint32_t v : {140u, info, 140 + info, std::uint32_t(dib.size() - info)}) PutLe32(b, v);
  for (int i = 0; i < 7; ++i) PutLe32(b, 0);  // no mask
  b.insert(b.end(), dib.begin(), dib.end());
  if (patch) patch(b);
  e.Raw(Emf::PlgBlt, b);
}

TEST(MetafileBlits, PlgBltFillsItsParallelogram) {
  // The source's top left to (500, 0), top right to (1000, 500), bottom left to (0, 500):
  // a diamond, red in its upper left half, blue in its lower right.
  EmfBuilder e = Ground(kWhite, kWhite);
  EmfPlgBlt(e, Dib24(2, 2, [](int x, int) { return x == 0 ? kRed : kBlue; }), {500, 0}, {1000, 500}, {0, 500});
  const Raster r = Draw(e.Finish(0, 0, 10000, 10000));
  EXPECT_EQ(HexColour(ColourAt(r, 50, 20)), HexColour(kRed));   // near the top corner: the source's top row, left
  EXPECT_EQ(HexColour(ColourAt(r, 80, 50)), HexColour(kBlue));  // near the right corner: the top right
  EXPECT_EQ(HexColour(ColourAt(r, 10, 10)), HexColour(kWhite)) << "outside the diamond";
  EXPECT_EQ(HexColour(ColourAt(r, 90, 90)), HexColour(kWhite)) << "beyond its lower right side";
}

TEST(MetafileBlits, TransparentBltLeavesItsColourOut) {
  Bytes b;
  const Bytes dib = Dib24(2, 2, [](int x, int) { return x == 0 ? kRed : kBlue; });
  for (int v : {0, 0, 0, 0, 0, 0, 1000, 1000}) PutLe32(b, std::uint32_t(v));
  PutLe32(b, kBlue);  // the colour left out
  PutLe32(b, 0);
  PutLe32(b, 0);
  for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutLe32(b, FloatBits(f));
  PutLe32(b, kWhite);
  PutLe32(b, 0);
  for (std::uint32_t v : {108u, 40u, 148u, std::uint32_t(dib.size() - 40)}) PutLe32(b, v);
  PutLe32(b, 2);
  PutLe32(b, 2);
  b.insert(b.end(), dib.begin(), dib.end());
  EmfBuilder e = Ground(kGreen, kWhite);
  e.Raw(Emf::TransparentBlt, b);
  const Raster r = Draw(e.Finish(0, 0, 10000, 10000));
  EXPECT_EQ(HexColour(ColourAt(r, 25, 50)), HexColour(kRed));
  EXPECT_EQ(HexColour(ColourAt(r, 75, 50)), HexColour(kGreen));
}

// WMF BITBLT and STRETCHBLT with a device-dependent bitmap (BITMAP16).
Bytes Bitmap16(int w, int h, int bits, const std::function<std::uint32_t(int, int)>& pixel) {
  Bytes b;
  const int row = (w * bits + 15) / 16 * 2;
  for (int v : {0, w, h, row}) PutLe16(b, unsigned(v));
  b.push_back(1);
  b.push_back(std::uint8_t(bits));
  for (int y = 0; y < h; ++y) {
    Bytes r(std::size_t(row), 0);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = pixel(x, y);
      if (bits == 1) {
        if (c) r[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
      } else {
        for (int i = 0; i < 3; ++i) r[std::size_t(x * 3 + i)] = std::uint8_t(c >> (8 * (2 - i)));
      }
    }
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

TEST(MetafileBlits, WmfBlitsOfDeviceBitmaps) {
  // BITBLT of a monochrome bitmap: 0 bits in the text colour, 1 bits in the background
  // colour; STRETCHBLT of a 24-bit one; BITBLT without a bitmap inverts.
  struct Probe {
    int x, y;
    std::uint32_t colour;
  };
  struct Case {
    const char* what;
    Wmf function;
    int bits;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      {"monochrome", Wmf::BitBlt, 1, {{12, 12, kRed}, {27, 12, kGreen}, {50, 50, kWhite}}},
      {"24 bits", Wmf::StretchBlt, 24, {{12, 12, kBlue}, {80, 12, kRed}, {80, 80, kRed}, {95, 95, kWhite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WmfBuilder w;
    w.Record(Wmf::SetTextColor, {int(kRed & 0xFFFF), int(kRed >> 16)});
    w.Record(Wmf::SetBkColor, {int(kGreen & 0xFFFF), int(kGreen >> 16)});
    const Bytes bitmap = Bitmap16(20, 4, c.bits, [&](int x, int) -> std::uint32_t {
      if (c.bits == 1) return x >= 10;
      return x < 10 ? kBlue : kRed;
    });
    Bytes params;
    PutLe32(params, 0x00CC0020);
    if (c.function == Wmf::BitBlt) {
      for (int v : {0, 0, 4, 20, 10, 10}) PutLe16(params, unsigned(v));  // ySrc, xSrc, h, w, yDest, xDest
    } else {
      for (int v : {4, 20, 0, 0, 80, 80, 10, 10}) PutLe16(params, unsigned(v));  // the source, then the destination
    }
    params.insert(params.end(), bitmap.begin(), bitmap.end());
    w.Raw(c.function, params);
    TMetafile m;
    m.LoadFromBytes(w.Finish(0, 0, 100, 100, 96));
    const Raster r = m.Render();
    for (const Probe& p : c.probes)
      EXPECT_EQ(HexColour(ColourAt(r, p.x, p.y)), HexColour(p.colour)) << p.x << "," << p.y;
  }
  WmfBuilder w;
  Bytes params;
  PutLe32(params, 0x00550009);                                         // DSTINVERT
  for (int v : {0, 0, 0, 50, 50, 0, 0}) PutLe16(params, unsigned(v));  // ySrc, xSrc, reserved, h, w, y, x
  w.Raw(Wmf::BitBlt, params);
  TMetafile m;
  m.LoadFromBytes(w.Finish(0, 0, 100, 100, 96));
  const Raster r = m.Render();
  EXPECT_EQ(HexColour(ColourAt(r, 25, 25)), HexColour(kBlack));
  EXPECT_EQ(HexColour(ColourAt(r, 75, 75)), HexColour(kWhite));
}

TEST(MetafileBlits, SetDibitsToDeviceDrawsItsBand) {
  // A 4 × 4 bottom-up DIB sent in two bands of two scan lines, blue the upper (scan lines
  // 2 and 3) first, then red the lower (0 and 1), each record with the whole source
  // rectangle: each band lands in its own half, and neither paints over the other. The
  // header gives the whole DIB's height, or the band's; the bits run on past the band
  // (green), which is not drawn.
  const auto band = [](int header_height, std::uint32_t colour) {
    Bytes d;
    for (std::uint32_t v : {40u, 4u, std::uint32_t(header_height)}) PutLe32(d, v);
    PutLe16(d, 1);
    PutLe16(d, 24);
    for (int i = 0; i < 6; ++i) PutLe32(d, 0);
    for (int i = 0; i < 16; ++i) {
      const std::uint32_t c = i < 8 ? colour : kGreen;
      for (std::uint32_t b : {c >> 16, c >> 8, c}) d.push_back(std::uint8_t(b));
    }
    return d;
  };
  for (const int header_height : {4, 2}) {
    SCOPED_TRACE("header height " + std::to_string(header_height));
    EmfBuilder e = Ground(kWhite, kWhite);
    e.Record(Emf::SetWorldTransform, {FloatBits(250), 0, 0, FloatBits(250), 0, 0});
    WmfBuilder w;
    for (const auto& [start, colour] : {std::pair{2u, kBlue}, std::pair{0u, kRed}}) {
      const Bytes dib = band(header_height, colour);
      Bytes b;
      for (std::uint32_t v :
           {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 4u, 4u, 76u, 40u, 116u, std::uint32_t(dib.size() - 40), 0u, start, 2u})
        PutLe32(b, v);
      b.insert(b.end(), dib.begin(), dib.end());
      e.Raw(Emf::SetDiBitsToDevice, b);
      Bytes params;
      for (int v : {0, 2, int(start), 0, 0, 4, 4, 0, 0}) PutLe16(params, unsigned(v));
      params.insert(params.end(), dib.begin(), dib.end());
      w.Raw(Wmf::SetDibToDev, params);
    }
    TMetafile m;
    m.LoadFromBytes(w.Finish(0, 0, 4, 4, 96));
    for (const auto& [what, r] :
         {std::pair{"EMF", Draw(e.Finish(0, 0, 10000, 10000))}, std::pair{"WMF", m.RenderAt(100, 100)}}) {
      EXPECT_EQ(HexColour(ColourAt(r, 50, 20)), HexColour(kBlue)) << what;
      EXPECT_EQ(HexColour(ColourAt(r, 50, 80)), HexColour(kRed)) << what;
    }
  }
}

TEST(MetafileBlits, HostileRecordsDrawNothingAndTheDrawingGoesOn) {
  // Records whose fields lie: each is left out (or drawn as far as it holds), and the
  // rectangle after it is drawn.
  const Bytes two = Dib24(2, 2, [](int x, int) { return x == 0 ? kBlue : kGreen; });
  struct Case {
    const char* what;
    std::function<void(EmfBuilder&)> records;
  };
  const std::vector<Case> cases = {
      {"MASKBLT whose mask lies past the record",
       [&](EmfBuilder& e) {
         EmfMaskBlt(e, two, Dib1(2, 2, kBlack, kWhite, [](int, int) { return true; }), 0xAACC0020, 0, 0,
                    [](Bytes& b) { StoreLe32(&b[112 - 8], 0xFFFFFF00u); });  // offBmiMask
       }},
      {"PLGBLT onto points at the ends of the range",
       [&](EmfBuilder& e) {
         EmfPlgBlt(e, two, {-2147483647, 0}, {2147483647, 5}, {0, 2147483647});
       }},
      {"PLGBLT onto a line",
       [&](EmfBuilder& e) {
         EmfPlgBlt(e, two, {0, 0}, {500, 500}, {1000, 1000});
       }},
      {"PLGBLT of an empty source rectangle",
       [&](EmfBuilder& e) {
         EmfPlgBlt(e, two, {0, 0}, {500, 0}, {0, 500}, [](Bytes& b) { StoreLe32(&b[56 - 8], 0); });  // cxSrc
       }},
      {"POLYTEXTOUTW counting two thousand million strings",
       [](EmfBuilder& e) {
         Bytes b;
         for (std::uint32_t v :
              {0u, 0u, 0u, 0u, 1u, 0u, 0u, 0x7FFFFFFFu, 5u, 20u, 0x7FFFFFFFu, 80u, 0u, 0u, 0u, 0u, 0u, 0u})
           PutLe32(b, v);
         e.Raw(Emf::PolyTextOutW, b);
       }},
      {"SMALLTEXTOUT counting past the record",
       [](EmfBuilder& e) {
         e.Record(Emf::SmallTextOut, {5, 20, 0xFFFFFFFFu, 0x300, 1, 0, 0, 0x41414141});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmfBuilder e = Ground(kWhite, kWhite);
    c.records(e);
    e.Record(Emf::SetWorldTransform, {FloatBits(1), 0, 0, FloatBits(1), 0, 0});
    EmfBrush(e, 3, kRed);
    e.Record(Emf::Rectangle, {0, 0, 500, 1000});
    const Raster r = Draw(e.Finish(0, 0, 10000, 10000));
    EXPECT_EQ(HexColour(ColourAt(r, 20, 50)), HexColour(kRed));
  }
  // A WMF device bitmap claiming 32767 × 32767 pixels in a few bytes: not drawn.
  WmfBuilder w;
  Bytes params;
  PutLe32(params, 0x00CC0020);
  for (int v : {0, 0, 10, 10, 0, 60, 0, 32767, 32767, 4096}) PutLe16(params, unsigned(v));
  params.push_back(1);
  params.push_back(1);
  params.resize(params.size() + 64, 0);
  w.Raw(Wmf::BitBlt, params);
  w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});
  w.Record(Wmf::SelectObject, {0});
  w.Record(Wmf::CreateBrushIndirect, {0, int(kRed & 0xFFFF), int(kRed >> 16), 0});
  w.Record(Wmf::SelectObject, {1});
  w.Record(Wmf::Rectangle, {100, 50, 0, 0});
  TMetafile m;
  m.LoadFromBytes(w.Finish(0, 0, 100, 100, 96));
  const Raster r = m.Render();
  EXPECT_EQ(HexColour(ColourAt(r, 20, 50)), HexColour(kRed));
  EXPECT_EQ(HexColour(ColourAt(r, 65, 5)), HexColour(kWhite)) << "the bitmap is not drawn";
}

TEST(MetafileBlits, TheirBitmapsAreChargedAndProbed) {
  // Each record's bitmaps (a MaskBlt's source and mask, a PlgBlt's, a TransparentBlt's,
  // a WMF BitBlt's device bitmap) are charged to the work budget before they are decoded,
  // and the probe counts what they take: one record draws and leaves the budget for a
  // rectangle after it; forty spend it and the rectangle is left undrawn.
  constexpr int kSide = 2048;
  const Bytes big = SparseDib1(kSide);
  const std::uint64_t decoded = std::uint64_t(kSide) * kSide * 4;
  struct Case {
    const char* what;
    std::function<Bytes(int)> file;  // with that many records, then a red rectangle on the left half
  };
  const auto red_rectangle = [](EmfBuilder& e) {
    EmfBrush(e, 3, kRed);
    e.Record(Emf::Rectangle, {0, 0, 500, 1000});
  };
  const std::vector<Case> cases = {
      {"MaskBlt",
       [&](int n) {
         EmfBuilder e = Ground(kWhite, kWhite);
         for (int i = 0; i < n; ++i) EmfMaskBlt(e, big, big, 0xAACC0020);
         e.Record(Emf::SetWorldTransform, {FloatBits(1), 0, 0, FloatBits(1), 0, 0});
         red_rectangle(e);
         return e.Finish(0, 0, 10000, 10000);
       }},
      {"PlgBlt",
       [&](int n) {
         EmfBuilder e = Ground(kWhite, kWhite);
         for (int i = 0; i < n; ++i) EmfPlgBlt(e, big, {0, 0}, {1000, 0}, {0, 1000});
         red_rectangle(e);
         return e.Finish(0, 0, 10000, 10000);
       }},
      {"WMF BitBlt",
       [&](int n) {
         WmfBuilder w;
         const Bytes bitmap = Bitmap16(kSide, kSide, 1, [](int, int) { return 0u; });
         Bytes params;
         PutLe32(params, 0x00CC0020);
         for (int v : {0, 0, 10, 10, 0, 0}) PutLe16(params, unsigned(v));
         params.insert(params.end(), bitmap.begin(), bitmap.begin() + 10 + kSide / 8);  // one row
         for (int i = 0; i < n; ++i) w.Raw(Wmf::BitBlt, params);
         w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});
         w.Record(Wmf::SelectObject, {0});
         w.Record(Wmf::CreateBrushIndirect, {0, int(kRed & 0xFFFF), int(kRed >> 16), 0});
         w.Record(Wmf::SelectObject, {1});
         w.Record(Wmf::Rectangle, {100, 50, 0, 0});
         return w.Finish(0, 0, 100, 100, 96);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int n : {1, 40}) {
      const Bytes bytes = c.file(n);
      ASSERT_LT(bytes.size(), 30000u * std::size_t(n));
      EXPECT_EQ(HexColour(ColourAt(Draw(bytes), 20, 50)), HexColour(n == 1 ? kRed : kWhite)) << n << " records";
      const DecodeProbe p = ProbeMetafile(bytes, bytes.size(), 98, 98);
      ASSERT_EQ(p.verdict, DecodeProbe::Verdict::Decodes);
      EXPECT_GE(p.memory_bytes, bytes.size() + 2 * decoded) << "the bitmap being decoded";
    }
  }
}

}  // namespace
}  // namespace platform
