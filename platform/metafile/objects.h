#pragma once
/// The values a metafile's device context holds: colours, the modes and styles the files
/// carry (GDI's numbers), and the objects made by the records (pens, brushes, fonts).
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace platform::metafile {

/// GDI's colour value, 0x00BBGGRR; a top byte of 1 makes it an index into the selected
/// palette (PALETTEINDEX), which the device context resolves; any other top byte is ignored
/// (PALETTERGB 2: the colour itself).
using ColorRef = std::uint32_t;

QColor ToQColor(ColorRef c);

// GDI's numbers for the modes and styles the files carry.
enum MapMode {
  kMmText = 1,
  kMmLoMetric,
  kMmHiMetric,
  kMmLoEnglish,
  kMmHiEnglish,
  kMmTwips,
  kMmIsotropic,
  kMmAnisotropic
};
enum BkMode { kTransparent = 1, kOpaque = 2 };
enum PolyFill { kAlternate = 1, kWinding = 2 };
enum ClipMode { kRgnAnd = 1, kRgnOr, kRgnXor, kRgnDiff, kRgnCopy };
enum TextAlign : unsigned { kTaUpdateCp = 1, kTaRight = 2, kTaCenter = 6, kTaBottom = 8, kTaBaseline = 24 };

struct Pen {
  unsigned style = 0;  // PS_* with end cap, join and type bits
  double width = 0;    // logical units; 0 is one pixel
  ColorRef color = 0;
  std::vector<double> dashes;  // PS_USERSTYLE entries, logical units
};

struct Brush {
  unsigned style = 0;  // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, BS_PATTERN 3, BS_DIBPATTERN(PT) 5/6
  ColorRef color = 0xFFFFFF;
  unsigned hatch = 0;
  QImage pattern;  // BS_PATTERN / BS_DIBPATTERN
};

struct Font {
  double height = 0;   // logical units: < 0 character height, > 0 cell height, 0 default
  double width = 0;    // average character width, 0 for the font's own
  int escapement = 0;  // tenths of a degree, anticlockwise
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  int charset = 0;
  QString face;
};

/// A logical palette: its entries as colours. Selected into the state it is shared, as
/// GDI shares it: records that change the entries change what the state draws with.
struct Palette {
  std::shared_ptr<std::vector<ColorRef>> entries;
};

/// A region made by a record (WMF CREATEREGION): its rectangles, logical units.
struct Region {
  std::vector<QRect> rects;
};

/// What an object-table entry holds. `Other` keeps a slot for objects that are not drawn
/// with so that later indices stay right.
struct Other {};
using Object = std::variant<std::monostate, Pen, Brush, Font, Other, Palette, Region>;

struct TextOptions {
  bool opaque = false;         // ETO_OPAQUE: the rectangle is filled with the background colour
  bool clipped = false;        // ETO_CLIPPED: the text is cut to the rectangle
  QRectF rect;                 // logical
  std::vector<double> dx;      // advance of each character, logical units (empty: the font's own)
  bool glyph_indexes = false;  // ETO_GLYPH_INDEX: the text's code units are glyph indexes of the font
};

}  // namespace platform::metafile
