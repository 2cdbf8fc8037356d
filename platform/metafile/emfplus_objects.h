#pragma once
/// The objects of EMF+ records (brushes, pens, paths, regions, images, fonts, string
/// formats), read from their serialized bytes. Each reader checks every count and size it
/// reads against the bytes it is given and gives an empty object (std::monostate) for
/// what does not fit. Work an object's bytes can multiply (points, region nodes, image
/// decoding) is charged to the device context's budget before it is done.
///
/// Coordinates stay in the world space of the records that use the objects; colours are
/// EMF+'s ARGB words (0xAARRGGBB).
#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "platform/byte_order.h"

namespace platform::metafile {

class DeviceContext;

namespace plus {

/// EMF+'s units (UnitType).
enum Unit { kUnitWorld = 0, kUnitDisplay, kUnitPixel, kUnitPoint, kUnitInch, kUnitDocument, kUnitMillimeter };

/// Device pixels in one `unit` at `dpi` pixels an inch (world and display units count as
/// pixels).
double UnitPixels(int unit, double dpi);

/// What reading one point, path element or region node costs (its memory, in the points
/// read and the path made of them, most of all), in the drawing-work units.
inline constexpr std::int64_t kChargePerPoint = 32;

/// An EMF+ ARGB colour.
QColor Argb(std::uint32_t v);

/// A record's or an object's fields (LeFields: reads outside them give 0), with EMF+'s
/// float fields.
class Data : public LeFields {
 public:
  explicit Data(std::span<const std::uint8_t> bytes) : LeFields(bytes) {}
  /// A float field; NaN and infinities read as 0.
  double F(std::size_t at) const;
  QRectF RectF(std::size_t at) const { return QRectF(F(at), F(at + 4), F(at + 8), F(at + 12)); }
};

/// `count` points at `at`: floats (8 bytes each), 16-bit integers (`compressed`, 4 bytes)
/// or relative offsets of one or two bytes a coordinate (`relative`, each from the point
/// before, the first from 0,0). Empty when they do not fit the data. `end`, when given,
/// receives where the points end. The caller charges the count first.
std::vector<QPointF> ReadPoints(const Data& d, std::size_t at, std::size_t count, bool compressed, bool relative,
                                std::size_t* end = nullptr);

/// A brush as QPainter fills with it, in world coordinates.
struct Brush {
  QBrush brush;
};

struct Pen {
  QBrush brush;
  double width = 0;  // in `unit`s
  int unit = kUnitWorld;
  Qt::PenCapStyle cap = Qt::FlatCap;
  Qt::PenJoinStyle join = Qt::MiterJoin;
  double miter = 10;
  Qt::PenStyle style = Qt::SolidLine;
  QVector<qreal> dashes;  // in pen widths, for a custom style
};

struct Path {
  QPainterPath path;
};

/// A region as its tree of nodes (node 0 the root), combined when it is used.
struct Region {
  enum Kind : std::uint32_t {
    kAnd = 1,
    kUnion,
    kXor,
    kExclude,
    kComplement,
    kRect = 0x10000000,
    kPath,
    kEmpty,
    kInfinite
  };
  struct Node {
    std::uint32_t kind = kEmpty;
    QRectF rect;
    QPainterPath path;
    int left = -1, right = -1;  // children of a combining node
  };
  std::vector<Node> nodes;
};

struct Image {
  QImage bitmap;                       // a bitmap image (null when it did not decode)
  std::vector<std::uint8_t> metafile;  // or an embedded EMF or WMF
  bool wmf = false;                    // the metafile is a WMF (placeable or not)
  QRectF bounds;                       // the image's own rectangle, in its pixels
};

struct Font {
  double em = 0;
  int unit = kUnitWorld;
  int style = 0;  // bold 1, italic 2, underline 4, strikeout 8
  QString family;
};

struct StringFormat {
  std::uint32_t flags = 0;
  int align = 0;       // near 0, centre 1, far 2
  int line_align = 0;  // the same, vertically
};

/// Kept so that the slot is taken (image attributes, custom line caps).
struct Other {};

using Object = std::variant<std::monostate, Brush, Pen, Path, Region, Image, Font, StringFormat, Other>;

/// Reads an object of `type` (EmfPlusObjectType) from its whole bytes. An image's bitmap
/// is decoded with its decoding charged as the players charge DIBs.
Object ReadObject(int type, std::span<const std::uint8_t> bytes, DeviceContext& dc);

/// The pixels that decoding the image of an Image object (`bytes`) makes, read from the
/// bitmap's own header (a compressed image's PNG, JPEG or BMP header), or 0 when it is no
/// bitmap this reader decodes. The decoding is charged by this count, and the cost probe
/// counts it.
std::int64_t ImagePixels(std::span<const std::uint8_t> bytes);

/// The pixels of the image that a texture brush object (`bytes`) holds, as ImagePixels.
std::int64_t TextureBrushPixels(std::span<const std::uint8_t> bytes);

}  // namespace plus
}  // namespace platform::metafile
