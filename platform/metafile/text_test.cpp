// Text records drawn with the system's fonts: where the ink lands and how large it is,
// measured on the drawing rather than against fixed pixels (the fonts differ from system
// to system).
#include "platform/metafile/text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/metafile.h"
#include "platform/testing/metafile_builder.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::Emf;
using test_support::EmfBuilder;
using test_support::Wmf;
using test_support::WmfBuilder;

const metafile::Fonts& TestFonts() {
  // Fonts need a GUI application: one on the offscreen platform, kept for the process.
  static char name[] = "text_test", platform_option[] = "-platform", offscreen[] = "offscreen";
  static char* argv[] = {name, platform_option, offscreen, nullptr};
  static int argc = 3;
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  static const metafile::Fonts fonts(*app);
  return fonts;
}

/// The box of the pixels darker than mid-grey; empty (width 0) for none.
struct Ink {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};
Ink InkOf(const Raster& r) {
  Ink ink{r.width, r.height, -1, -1};
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const std::uint8_t* p = &r.bgra[(std::size_t(y) * std::size_t(r.width) + std::size_t(x)) * 4];
      if (p[0] + p[1] + p[2] >= 3 * 128) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  if (ink.right < 0) ink = Ink{};
  return ink;
}

Raster Draw(const Bytes& bytes, int side = 100) {
  TMetafile m;
  m.LoadFromBytes(bytes);
  return m.RenderAt(side, side, &TestFonts());
}

// A WMF font record: height, width, escapement, orientation, weight, italic/underline,
// strike-out/charset, precisions, quality/pitch, then the face (8-bit, NUL-ended).
void WmfFont(WmfBuilder& w, int height, const char* face) {
  std::vector<std::uint8_t> b;
  for (int v : {height, 0, 0, 0, 400}) PutLe16(b, unsigned(v) & 0xFFFF);
  for (int i = 0; i < 8; ++i) b.push_back(0);
  for (const char* c = face; *c; ++c) b.push_back(std::uint8_t(*c));
  b.push_back(0);
  w.Raw(Wmf::CreateFontIndirect, b);
  w.Record(Wmf::SelectObject, {0});
}

// TEXTOUT: length, the string (padded), y, x.
void WmfText(WmfBuilder& w, int x, int y, const char* text) {
  std::vector<std::uint8_t> b;
  const std::size_t n = std::strlen(text);
  PutLe16(b, unsigned(n));
  for (std::size_t i = 0; i < n; ++i) b.push_back(std::uint8_t(text[i]));
  if (n % 2) b.push_back(0);
  PutLe16(b, unsigned(y));
  PutLe16(b, unsigned(x));
  w.Raw(Wmf::TextOut, b);
}

// EMR_EXTCREATEFONTINDIRECTW into slot 1 and selected: LOGFONTW (height, width,
// escapement, orientation, weight, four flag bytes, four more, 32 UTF-16 units of face).
void EmfFont(EmfBuilder& e, int height, const QString& face, int escapement = 0) {
  std::vector<std::uint8_t> b;
  for (int v : {1, height, 0, escapement, escapement, 400, 0, 0}) PutLe32(b, std::uint32_t(v));
  for (int i = 0; i < 32; ++i) PutLe16(b, i < face.size() ? face.at(i).unicode() : 0);
  e.Raw(Emf::ExtCreateFontIndirectW, b);
  e.Record(Emf::SelectObject, {1});
}

// EMR_EXTTEXTOUTW at (x, y): bounds, graphics mode, scales, then EMRTEXT (reference
// point, count, offset of the units, options, rectangle, offset of the advances), the
// 16-bit units and the advances (none when `dx` is empty).
void EmfText(EmfBuilder& e, int x, int y, const std::vector<std::uint16_t>& units, std::uint32_t options,
             const std::vector<int>& dx = {}) {
  std::vector<std::uint8_t> b;
  const std::uint32_t n = std::uint32_t(units.size());
  const std::uint32_t dx_at = dx.empty() ? 0 : 76 + 4 * ((2 * n + 3) / 4);
  for (std::uint32_t v :
       {0u, 0u, 0u, 0u, 1u, 0u, 0u, std::uint32_t(x), std::uint32_t(y), n, 76u, options, 0u, 0u, 0u, 0u, dx_at})
    PutLe32(b, v);
  for (std::uint16_t u : units) PutLe16(b, u);
  while (b.size() % 4) b.push_back(0);
  for (int d : dx) PutLe32(b, std::uint32_t(d));
  e.Raw(Emf::ExtTextOutW, b);
}

std::vector<std::uint16_t> Units(const QString& s) {
  std::vector<std::uint16_t> u;
  for (const QChar c : s) u.push_back(c.unicode());
  return u;
}

constexpr std::uint32_t kGlyphIndex = 0x10;  // ETO_GLYPH_INDEX

TEST(MetafileText, StretchedPictureStretchesItsText) {
  // The same text in a box four times as wide as high and in a square box, each drawn
  // into a square: the wide picture is squeezed, its text with it, to the width the text
  // takes in the square one at the same horizontal scale, and four times its height.
  const auto file = [](int box_height) {
    WmfBuilder w;
    WmfFont(w, -60, "DejaVu Sans");
    w.Record(Wmf::SetTextAlign, {24});  // TA_BASELINE
    WmfText(w, 40, 80, "HHHH");
    return w.Finish(0, 0, 400, box_height, 96);
  };
  const Ink wide = InkOf(Draw(file(100)));
  const Ink square = InkOf(Draw(file(400)));
  ASSERT_GT(square.Width(), 10);
  EXPECT_NEAR(wide.Width(), square.Width(), 3);
  EXPECT_NEAR(wide.Height(), 4 * square.Height(), 6);
  EXPECT_NEAR(wide.left, square.left, 2) << "the text starts where the record puts it";
}

TEST(MetafileText, StretchedEmfFrameStretchesItsText) {
  // The EMF's reference device has square pixels (1000 over 100 mm both ways); a frame
  // four times as wide as high, drawn into a square, squeezes its text as the WMF's box.
  const auto file = [](int frame_height) {
    EmfBuilder e;
    EmfFont(e, -60, QStringLiteral("DejaVu Sans"));
    e.Record(Emf::SetTextAlign, {24});
    EmfText(e, 40, 80, Units(QStringLiteral("HHHH")), 0);
    return e.Finish(0, 0, 4000, frame_height);
  };
  const Ink wide = InkOf(Draw(file(1000)));
  const Ink square = InkOf(Draw(file(4000)));
  ASSERT_GT(square.Width(), 10);
  EXPECT_NEAR(wide.Width(), square.Width(), 3);
  EXPECT_NEAR(wide.Height(), 4 * square.Height(), 6);
  // A reference device of pixels twice as high as wide (10 a millimetre across, 20 down):
  // the text is shaped in its pixels, as the advances the records give are measured, and
  // looks as on a device of square pixels whose frame has as many of them.
  const auto on = [](int px_y, int mm_y, int frame_height) {
    EmfBuilder e;
    EmfFont(e, -200, QStringLiteral("DejaVu Sans"));
    e.Record(Emf::SetTextAlign, {24});
    EmfText(e, 40, 600, Units(QStringLiteral("HH")), 0);
    return InkOf(Draw(e.Finish(0, 0, 4000, frame_height, 1000, px_y, 100, mm_y)));
  };
  const Ink oblong = on(2000, 100, 4000), square_pixels = on(1000, 100, 8000);
  ASSERT_GT(square_pixels.Width(), 10);
  EXPECT_NEAR(oblong.Width(), square_pixels.Width(), 3);
  EXPECT_NEAR(oblong.Height(), square_pixels.Height(), 3);
}

TEST(MetafileText, GlyphIndexesDrawTheFontsGlyphs) {
  // The glyph indexes of a text in the font drawn draw that text, in the same place; with
  // advances given, each glyph stands at its own.
  TestFonts();  // the application, before any font is made
  const QString face = QStringLiteral("DejaVu Sans");
  QFont font(face);
  font.setPixelSize(40);
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  const QList<quint32> indexes = raw.glyphIndexesForString(QStringLiteral("HEH"));
  ASSERT_EQ(indexes.size(), 3);
  std::vector<std::uint16_t> glyphs;
  for (quint32 g : indexes) glyphs.push_back(std::uint16_t(g));

  struct Case {
    const char* what;
    std::vector<int> dx;
  };
  for (const Case& c : {Case{"the font's advances", {}}, Case{"advances given", {30, 30, 30}}}) {
    SCOPED_TRACE(c.what);
    const auto file = [&](const std::vector<std::uint16_t>& units, std::uint32_t options) {
      EmfBuilder e;
      EmfFont(e, -40, face);
      EmfText(e, 5, 20, units, options, c.dx);
      return e.Finish(0, 0, 1000, 1000);
    };
    const Raster text = Draw(file(Units(QStringLiteral("HEH")), 0));
    const Raster by_glyph = Draw(file(glyphs, kGlyphIndex));
    const Ink a = InkOf(text), b = InkOf(by_glyph);
    ASSERT_GT(a.Width(), 20);
    EXPECT_NEAR(b.left, a.left, 1);
    EXPECT_NEAR(b.right, a.right, 1);
    EXPECT_NEAR(b.top, a.top, 1);
    EXPECT_NEAR(b.bottom, a.bottom, 1);
    int differ = 0;
    for (std::size_t i = 0; i < text.bgra.size(); i += 4) differ += std::abs(text.bgra[i] - by_glyph.bgra[i]) > 64;
    EXPECT_LT(differ, a.Width() * a.Height() / 20) << "the same glyphs";
  }
}

TEST(MetafileText, GlyphIndexesOfAFaceThisSystemLacks) {
  // The font standing in for a missing face numbers its glyphs its own way: the indexes
  // are read in the standard order Windows' TrueType faces begin with ('H' 43, 'E' 40),
  // and the text drawn is the text those glyphs spell.
  const QString face = QStringLiteral("No Such Face On Any System");
  const auto file = [&](const std::vector<std::uint16_t>& units, std::uint32_t options) {
    EmfBuilder e;
    EmfFont(e, -40, face);
    EmfText(e, 5, 20, units, options, {30, 30, 30});
    return e.Finish(0, 0, 1000, 1000);
  };
  const Raster text = Draw(file(Units(QStringLiteral("HEH")), 0));
  const Raster by_glyph = Draw(file({43, 40, 43}, kGlyphIndex));
  ASSERT_GT(InkOf(text).Width(), 20);
  EXPECT_EQ(text.bgra, by_glyph.bgra);
}

TEST(MetafileText, AStandInFontWiderThanTheMakersIsNarrowedToItsAdvances) {
  // "HH" with advances of half its own: a stand-in font is narrowed to them, the face
  // itself is not (its glyphs overlap). Advances wider than the font's leave its glyphs
  // as they are.
  const auto ink = [](const QString& face, const std::vector<int>& dx, const char* text) {
    EmfBuilder e;
    EmfFont(e, -30, face);
    EmfText(e, 5, 20, Units(QString::fromLatin1(text)), 0, dx);
    return InkOf(Draw(e.Finish(0, 0, 1000, 1000)));
  };
  const QString real = QStringLiteral("DejaVu Sans"), missing = QStringLiteral("No Such Face On Any System");
  const int own = ink(real, {}, "H").Width();
  ASSERT_GT(own, 10);
  const int half = own / 2;
  struct Case {
    const char* what;
    QString face;
    std::vector<int> dx;
    const char* text;
    int expected_width;
  };
  const std::vector<Case> cases = {
      {"stand-in, narrower advances", missing, {half, half}, "HH", half + own / 2},
      {"the face itself", real, {half, half}, "HH", half + own},
      {"stand-in, wider advances", missing, {3 * own}, "H", ink(missing, {}, "H").Width()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(ink(c.face, c.dx, c.text).Width(), c.expected_width, 3);
  }
}

TEST(MetafileText, AlignmentHeightEscapementAndTheCurrentPosition) {
  // "HH" 30 units high at (50, 50), on a picture of one unit a pixel, by the text
  // alignment, the height's sign, the escapement and TA_UPDATECP.
  const QString face = QStringLiteral("DejaVu Sans");
  const auto draw = [&](unsigned align, int height, int escapement, int texts = 1, int x = 50) {
    EmfBuilder e;
    EmfFont(e, height, face, escapement);
    e.Record(Emf::SetTextAlign, {align});
    e.Record(Emf::MoveToEx, {std::uint32_t(x), 50});
    for (int i = 0; i < texts; ++i) EmfText(e, x, 50, Units(QStringLiteral("HH")), 0);
    return InkOf(Draw(e.Finish(0, 0, 1000, 1000)));
  };
  const Ink plain = draw(0, -30, 0);
  ASSERT_GT(plain.Width(), 20);
  struct Case {
    const char* what;
    Ink ink;
    std::function<bool(const Ink&)> holds;
  };
  const std::vector<Case> cases = {
      {"TA_LEFT | TA_TOP: right of and below the point", plain,
       [](const Ink& i) { return i.left >= 50 && i.left <= 54 && i.top > 50 && i.top < 60; }},
      {"TA_RIGHT: ends at the point", draw(2, -30, 0), [](const Ink& i) { return i.right <= 50 && i.right >= 45; }},
      {"TA_CENTER: about the point", draw(6, -30, 0),
       [](const Ink& i) { return std::abs((i.left + i.right) / 2 - 50) <= 2; }},
      {"TA_BASELINE: standing on the point", draw(24, -30, 0),
       [](const Ink& i) { return i.bottom >= 48 && i.bottom <= 50; }},
      {"TA_BOTTOM: the descent above the point", draw(8, -30, 0),
       [](const Ink& i) { return i.bottom < 47 && i.bottom > 35; }},
      {"a positive height is the cell: smaller letters", draw(0, 30, 0),
       [&](const Ink& i) { return i.Height() < plain.Height() - 1 && i.Height() > plain.Height() * 2 / 3; }},
      {"escapement 90 degrees: upwards from the point", draw(24, -30, 900),
       [&](const Ink& i) { return i.Height() > i.Width() && i.bottom <= 52 && i.top < 30 && i.left >= 25; }},
      {"TA_UPDATECP: the second text after the first", draw(1, -30, 0, 2, 5),
       [&](const Ink& i) { return i.left == plain.left - 45 && i.Width() > 2 * plain.Width() - 4; }},
      {"without it: drawn over the first", draw(0, -30, 0, 2),
       [&](const Ink& i) { return i.Width() == plain.Width(); }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.holds(c.ink)) << c.what << ": ink " << c.ink.left << "," << c.ink.top << " to " << c.ink.right << ","
                                << c.ink.bottom;
  }
}

TEST(MetafileText, TextInAPathBracketAddsItsOutlines) {
  // "HEH" inside BEGINPATH / ENDPATH draws nothing itself; FILLPATH then fills its glyphs
  // with the brush, where the text would have been drawn. With advances, or by glyph.
  const QString face = QStringLiteral("DejaVu Sans");
  TestFonts();  // the application, before any font is made
  QFont font(face);
  font.setPixelSize(40);
  std::vector<std::uint16_t> glyphs;
  for (quint32 g : QRawFont::fromFont(font).glyphIndexesForString(QStringLiteral("HEH")))
    glyphs.push_back(std::uint16_t(g));
  struct Case {
    const char* what;
    std::vector<std::uint16_t> units;
    std::uint32_t options;
    std::vector<int> dx;
    bool fill;
  };
  const std::vector<Case> cases = {
      {"text, then the path filled", Units(QStringLiteral("HEH")), 0, {}, true},
      {"with advances", Units(QStringLiteral("HEH")), 0, {26, 25, 28}, true},
      {"by glyph", glyphs, kGlyphIndex, {}, true},
      {"the path left unfilled", Units(QStringLiteral("HEH")), 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ink drawn = [&] {  // the same text drawn outside a path
      EmfBuilder e;
      EmfFont(e, -40, face);
      EmfText(e, 5, 20, c.units, c.options, c.dx);
      return InkOf(Draw(e.Finish(0, 0, 1000, 1000)));
    }();
    ASSERT_GT(drawn.Width(), 20);
    EmfBuilder e;
    EmfFont(e, -40, face);
    e.Record(Emf::BeginPath, {});
    EmfText(e, 5, 20, c.units, c.options, c.dx);
    e.Record(Emf::EndPath, {});
    e.Record(Emf::SelectObject, {0x80000008});  // NULL_PEN
    e.Record(Emf::CreateBrushIndirect, {2, 0, 0x0000FF, 0});
    e.Record(Emf::SelectObject, {2});
    if (c.fill) e.Record(Emf::FillPath, {0, 0, 0, 0});
    const Raster r = Draw(e.Finish(0, 0, 1000, 1000));
    int red = 0;
    for (std::size_t i = 0; i < r.bgra.size(); i += 4) red += r.bgra[i + 2] > 200 && r.bgra[i + 1] < 80;
    const Ink ink = InkOf(r);  // red is darker than mid-grey too
    if (!c.fill) {
      EXPECT_EQ(red, 0);
      EXPECT_EQ(ink.Width(), 0) << "nothing drawn";
      continue;
    }
    EXPECT_GT(red, 100);
    EXPECT_NEAR(ink.left, drawn.left, 2);
    EXPECT_NEAR(ink.top, drawn.top, 2);
    EXPECT_NEAR(ink.bottom, drawn.bottom, 2);
    EXPECT_NEAR(ink.right, drawn.right, 2);
  }
}

// The other text records, each drawing "HEH" at (5, 20) as EXTTEXTOUTW does.
TEST(MetafileText, PolyTextOutAndSmallTextOutDrawAsExtTextOut) {
  const QString face = QStringLiteral("DejaVu Sans");
  const auto with_font = [&](const std::function<void(EmfBuilder&)>& records) {
    EmfBuilder e;
    EmfFont(e, -40, face);
    records(e);
    return Draw(e.Finish(0, 0, 1000, 1000));
  };
  const Raster expected = with_font([](EmfBuilder& e) { EmfText(e, 5, 20, Units(QStringLiteral("HEH")), 0); });
  ASSERT_GT(InkOf(expected).Width(), 20);
  struct Case {
    const char* what;
    std::function<void(EmfBuilder&)> records;
  };
  const std::vector<Case> cases = {
      {"POLYTEXTOUTW, one string",
       [](EmfBuilder& e) {
         // Bounds, mode, scales, count, then EMRTEXT (40 bytes) and the string at 80.
         std::vector<std::uint8_t> b;
         for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0u, 0u, 1u, 5u, 20u, 3u, 80u, 0u, 0u, 0u, 0u, 0u, 0u})
           PutLe32(b, v);
         for (std::uint16_t u : Units(QStringLiteral("HEH"))) PutLe16(b, u);
         e.Raw(Emf::PolyTextOutW, b);
       }},
      {"POLYTEXTOUTA, a count past the record: the strings it holds",
       [](EmfBuilder& e) {
         std::vector<std::uint8_t> b;
         for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0u, 0u, 0x7FFFFFFFu, 5u, 20u, 3u, 80u, 0u, 0u, 0u, 0u, 0u, 0u})
           PutLe32(b, v);
         for (char c : std::string("HEH")) b.push_back(std::uint8_t(c));
         e.Raw(Emf::PolyTextOutA, b);
       }},
      {"SMALLTEXTOUT, 8-bit characters, no rectangle",
       [](EmfBuilder& e) {
         std::vector<std::uint8_t> b;
         for (std::uint32_t v : {5u, 20u, 3u, 0x300u, 1u, 0u, 0u}) PutLe32(b, v);  // ETO_NO_RECT | ETO_SMALL_CHARS
         for (char c : std::string("HEH")) b.push_back(std::uint8_t(c));
         e.Raw(Emf::SmallTextOut, b);
       }},
      {"SMALLTEXTOUT, 16-bit characters and a rectangle",
       [](EmfBuilder& e) {
         std::vector<std::uint8_t> b;
         for (std::uint32_t v : {5u, 20u, 3u, 0u, 1u, 0u, 0u, 0u, 0u, 0u, 0u}) PutLe32(b, v);
         for (std::uint16_t u : Units(QStringLiteral("HEH"))) PutLe16(b, u);
         e.Raw(Emf::SmallTextOut, b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(with_font(c.records).bgra, expected.bgra);
  }
}

}  // namespace
}  // namespace platform
