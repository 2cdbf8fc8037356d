#pragma once
/// The device context both metafile readers drive: mapping, selected objects, modes,
/// current position, path and clip, and the drawing itself through QPainter on the
/// surface (antialiased, except under raster operations, where blending would make no
/// sense).
///
/// Coordinates given to the drawing calls are logical. A logical point goes to the
/// surface through, in this order: the world transform (EMF only), the window → viewport
/// mapping of the map mode, and the device → surface transform that the reader gives
/// (the EMF frame in reference-device pixels onto the surface; for WMF, the frame in the
/// units of the device it was made on onto the surface).
///
/// Every drawing call charges its covered surface area against a pixel-work budget before
/// it draws; besides, a stroke its length, elements and dashes, text its characters and
/// the font faces it looks up, bitmaps their pixels, clip regions their making and the
/// spans of each use (see kMaxMetafilePixelWork). Once it is spent, drawing calls do
/// nothing (`Exhausted`); a mapping that overflows spends it at once.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QSet>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/metafile/free_slots.h"
#include "platform/metafile/objects.h"
#include "platform/metafile/player.h"
#include "platform/metafile/text.h"

namespace platform::metafile {

class DeviceContext {
 public:
  /// `device_to_surface` maps device units onto the surface's pixels. `pixels_per_mm`
  /// (x and y) is the reference device's resolution, for the metric and English map
  /// modes. Text is drawn with `fonts`, or left out without them.
  DeviceContext(QImage& surface, const QTransform& device_to_surface, QPointF pixels_per_mm,
                const Fonts* fonts = nullptr);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  /// Whether the work budget is spent: every drawing call does nothing from then on.
  bool Exhausted() const { return work_ >= kMaxMetafilePixelWork; }
  /// Adds `units` of work (surface pixels filled, or work that costs as much), before
  /// the work is done; false once the work passes kMaxMetafilePixelWork (the work is then
  /// not to be done). The players charge a DIB's decoding with it.
  bool Spend(std::int64_t units);
  /// The work charged so far.
  std::int64_t Work() const { return work_; }

  // Mapping.
  void SetMapMode(int mode);
  void SetWindowOrg(double x, double y);
  void SetWindowExt(double x, double y);
  void SetViewportOrg(double x, double y);
  void SetViewportExt(double x, double y);
  void OffsetWindowOrg(double dx, double dy);
  void OffsetViewportOrg(double dx, double dy);
  void ScaleWindowExt(double xnum, double xden, double ynum, double yden);
  void ScaleViewportExt(double xnum, double xden, double ynum, double yden);
  /// Mode: 1 identity, 2 `m` then the current transform, 3 the current then `m`, 4 set.
  void ModifyWorldTransform(const QTransform& m, int mode);

  // Objects. The table has `size` slots (at most kMaxMetafileObjects), all empty;
  // indices outside it are ignored.
  void ResizeObjectTable(std::size_t size);
  std::size_t ObjectTableSize() const { return objects_.size(); }
  /// Stores at `index` (EMF) or, for `index` < 0, in the lowest free slot (WMF).
  void CreateObject(std::int64_t index, Object object);
  void SelectObject(std::int64_t index);
  /// Stock object number (WHITE_BRUSH 0 … DC_PEN 19).
  void SelectStockObject(unsigned id);
  void DeleteObject(std::int64_t index);

  // Palettes. `index` < 0 names the selected palette (WMF records change that one).
  /// Selects the palette in slot `index`; a stock object (`stock`) is the default palette.
  void SelectPalette(std::int64_t index, bool stock = false);
  /// Sets `count` entries from `start` of a palette to the 4-byte PALETTEENTRY values
  /// (red, green, blue, flags) in `entries` (at most as many as it holds); entries past
  /// the palette's size are left out.
  void SetPaletteEntries(std::int64_t index, std::size_t start, std::span<const std::uint8_t> entries);
  /// Makes the palette `count` entries long (new entries black), its growth charged.
  void ResizePalette(std::int64_t index, std::size_t count);
  /// A palette made of PALETTEENTRY values, its entries charged; an empty palette when the
  /// budget would pass.
  Palette MakePalette(std::span<const std::uint8_t> entries);
  /// The colour `c` stands for: a palette index through the selected palette (the 20
  /// system colours when none is selected; an index past its end is its first entry),
  /// anything else its red, green and blue.
  ColorRef Resolve(ColorRef c) const;
  /// A DIB whose colour table holds 16-bit indexes into the selected palette
  /// (DIB_PAL_COLORS) with the colours they stand for in their place: `dib` is the
  /// BITMAPINFO, and for a `packed` DIB the rows after it, which are kept. Empty when its
  /// header does not read.
  std::vector<std::uint8_t> PaletteColoursDib(std::span<const std::uint8_t> dib, bool packed) const;

  // State.
  void SaveDC();
  /// n < 0: that many levels back; n > 0: the state saved as number n.
  void RestoreDC(int n);
  int CurrentCharset() const { return state_.font.charset; }
  void SetBkColor(ColorRef c) { state_.bk_color = Resolve(c); }
  void SetBkMode(int m) { state_.bk_mode = m; }
  void SetPolyFillMode(int m) { state_.poly_fill = m; }
  void SetTextColor(ColorRef c) { state_.text_color = Resolve(c); }
  void SetTextAlign(unsigned a) { state_.text_align = a; }
  /// One of the sixteen binary raster operations (R2_BLACK 1 … R2_WHITE 16); GDI refuses
  /// any other and keeps the one it has.
  void SetRop2(int r) {
    if (r >= 1 && r <= 16) state_.rop2 = r;
  }
  void SetArcDirection(int d) { state_.arc_clockwise = d == 2; }
  void SetMiterLimit(double m) { state_.miter_limit = m; }

  // Drawing, logical coordinates.
  void MoveTo(QPointF p);
  void LineTo(QPointF p);
  void Polyline(std::span<const QPointF> pts);
  void PolylineTo(std::span<const QPointF> pts);
  void Polygon(std::span<const QPointF> pts);
  /// `counts` splits `pts` into polygons (or polylines); the counts must sum to at most
  /// the points given.
  void PolyPolygon(std::span<const QPointF> pts, std::span<const std::uint32_t> counts);
  void PolyPolyline(std::span<const QPointF> pts, std::span<const std::uint32_t> counts);
  void PolyBezier(std::span<const QPointF> pts);
  void PolyBezierTo(std::span<const QPointF> pts);
  /// Points with PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, each optionally | PT_CLOSEFIGURE 1.
  void PolyDraw(std::span<const QPointF> pts, std::span<const std::uint8_t> types);
  void Rectangle(const QRectF& r);
  void RoundRect(const QRectF& r, double corner_w, double corner_h);
  void Ellipse(const QRectF& r);
  void Arc(const QRectF& box, QPointF start, QPointF end);
  void ArcTo(const QRectF& box, QPointF start, QPointF end);
  void Chord(const QRectF& box, QPointF start, QPointF end);
  void Pie(const QRectF& box, QPointF start, QPointF end);
  void AngleArc(QPointF center, double radius, double start_deg, double sweep_deg);
  void SetPixel(QPointF p, ColorRef c);

  // Paths.
  void BeginPath();
  void EndPath() { in_path_ = false; }
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(int mode);

  // Regions: lists of rectangles, logical units, each call's rectangles charged. A brush
  // is named by its slot, or with `stock` by its stock object number.
  /// The rectangles of the region in slot `index` (empty for none).
  std::span<const QRect> RegionObject(std::int64_t index) const;
  /// The region filled with the brush named.
  void FillRegion(std::span<const QRect> rects, std::int64_t brush, bool stock);
  /// The region's border, `width` × `height` logical units wide, filled with the brush named.
  void FrameRegion(std::span<const QRect> rects, std::int64_t brush, bool stock, int width, int height);
  /// The region's pixels inverted.
  void InvertRegion(std::span<const QRect> rects);
  /// The region filled with the selected brush.
  void PaintRegion(std::span<const QRect> rects);
  /// The region (logical) as the clip; without rectangles, no clip.
  void SelectClipRegion(std::span<const QRect> rects);

  // Clip: rectangles are logical, regions (lists of rectangles) in device units.
  void IntersectClipRect(const QRectF& r);
  void ExcludeClipRect(const QRectF& r);
  void OffsetClipRegion(double dx, double dy);
  void SelectClipRects(std::span<const QRectF> device_rects, int mode);
  void RemoveClip() { state_.clip.reset(); }

  // Text and bitmaps.
  void TextOut(QPointF p, const QString& text, const TextOptions& options);
  /// Draws `src_rect` of `image` into `dest` (logical) with raster operation `rop`; a null
  /// image fills `dest` by the operation with the brush (PatBlt).
  /// `opacity` scales the image's alpha (AlphaBlend).
  void StretchBlt(const QRectF& dest, const QImage& image, const QRectF& src_rect, std::uint32_t rop,
                  double opacity = 1);
  /// A blit's source and operation. Every ternary raster operation is drawn: each pixel
  /// is the operation's function of the brush, the source and the surface, bit by bit.
  struct Blit {
    QImage image;                         // the source; null for none (the brush and the surface only)
    QRectF src;                           // the part of `image` drawn, in its pixels
    std::uint32_t rop = 0x00CC0020;       // SRCCOPY
    bool monochrome = false;              // a monochrome bitmap (black 0 bits, white 1 bits): it takes
                                          // the text colour for 0 bits, the background colour for 1 bits
    QImage mask;                          // MaskBlt, PlgBlt: where it is white the operation is `rop`,
                                          // where black the one in `rop`'s top byte; repeated as needed
    QPointF mask_origin;                  // the mask pixel under the source's top left
    std::optional<ColorRef> transparent;  // TransparentBlt: source pixels of this colour are left out
    double opacity = 1;                   // AlphaBlend
  };
  /// Draws `blit` onto the parallelogram (logical) whose corners the source rectangle's
  /// top left, top right and bottom left go to.
  void PlgBlt(QPointF top_left, QPointF top_right, QPointF bottom_left, const Blit& blit);

  // For the EMF+ player, which draws on this surface and budget with its own state
  // (transforms, clip, objects) and charges its drawing as the calls above do.
  QPainter& Painter() { return painter_; }
  const QImage& Surface() const { return surface_; }
  QSize SurfaceSize() const { return surface_.size(); }
  const QTransform& DeviceToSurface() const { return device_to_surface_; }
  /// Surface pixels of one pixel of the drawing's device, at most one.
  double DevicePixel() const { return std::min(1.0, std::sqrt(std::abs(device_to_surface_.determinant()))); }
  /// Gives `pen` the width of a line `width` units wide drawn through a transform that
  /// makes `scale` surface pixels of a unit (`cosmetic`: `width` is in surface pixels, kept
  /// in every direction whatever the transform does). A line thinner than one pixel of the
  /// drawing's device is drawn that pixel wide, at most one surface pixel, as both the GDI
  /// and the EMF+ records draw it. Returns the line's width in surface pixels. Keeps the
  /// pen's brush, style, caps and joins, not its dash pattern.
  double FitPenWidth(QPen& pen, double width, double scale, bool cosmetic = false) const;
  const Fonts* TextFonts() const { return fonts_; }
  bool ChargeDrawing(const QRectF& surface_box, double stroke_width, std::int64_t edges) {
    return Charge(surface_box, stroke_width, edges);
  }
  std::int64_t StrokeCost(const QPainterPath& path, const QTransform& t, const QPen& pen, double stroke_px,
                          bool filled) const {
    return StrokeWork(path, t, pen, stroke_px, filled);
  }
  /// QRegion(polygon, rule) of a polygon on the surface, its scan conversion charged.
  QRegion ChargedRegion(const QPolygon& surface_polygon, Qt::FillRule rule) {
    return PolygonRegion(surface_polygon, rule);
  }

 private:
  struct Mapping {
    int mode = kMmText;
    double wox = 0, woy = 0, wex = 1, wey = 1;
    double vox = 0, voy = 0, vex = 1, vey = 1;
  };
  struct State {
    Mapping map;
    QTransform world;
    Pen pen = Pen{0, 0, 0, {}};
    Brush brush = Brush{0, 0xFFFFFF, 0, {}};
    Font font;
    ColorRef bk_color = 0xFFFFFF;
    ColorRef text_color = 0;
    int bk_mode = kOpaque;
    int poly_fill = kAlternate;
    unsigned text_align = 0;
    int rop2 = 13;  // R2_COPYPEN
    bool arc_clockwise = false;
    double miter_limit = 10;
    QPointF position;
    std::optional<QRegion> clip;                     // surface pixels
    std::shared_ptr<std::vector<ColorRef>> palette;  // null: the default palette
  };
  std::vector<ColorRef>* PaletteAt(std::int64_t index);
  /// Fills `rects` (logical) with `brush` under raster operation `rop2`, no pen.
  void FillRects(std::span<const QRect> rects, const Brush& brush, int rop2);
  /// The brush named by a slot or a stock object; false for none.
  bool BrushNamed(std::int64_t index, bool stock, Brush& brush);

  /// Stores `object` in slot `index` (inside the table), keeping the free slots told.
  void PutObject(std::size_t index, Object object);
  QTransform Full() const;
  /// Ends the drawing (spends the budget) when the mapping has become infinite.
  void EndIfUnmapped();
  void FixIsotropic();
  /// Adds a drawing call's work: its visible area (a stroke's band) and its `edges` (for a
  /// fill, once per row covered). False once the work passes kMaxMetafilePixelWork.
  bool Charge(const QRectF& surface_box, double stroke_width, std::int64_t edges = 0);
  bool PrepareRop(QColor& forced);
  /// PatBlt's operations of the brush alone that the painter draws (`table` the
  /// operation's function table) onto `logical`; false for the others.
  bool PatternBlit(const QPolygonF& logical, std::uint8_t table);
  void ApplyClip();
  QPen MakePen(bool& visible);
  bool MakeBrush(QBrush& brush, bool& hatched_opaque);
  // The monochrome pattern last drawn in colours (InTextAndBackground): the bits' cache
  // key, the colours and the result, made again (and charged) when one of them changes.
  struct ColouredPattern {
    qint64 key = 0;
    QRgb zero = 0, one = 0;
    QImage image;
  };
  ColouredPattern coloured_pattern_;
  /// Fills and/or strokes `path` (logical) with the selected brush and pen, or adds it
  /// to the path being built.
  void Draw(QPainterPath path, bool fill, bool stroke);
  /// The work of stroking `path` (logical, drawn through `t`) with `pen`, `stroke_px` wide
  /// on the surface, beyond what Charge counts: its length on the surface, and its dashes.
  std::int64_t StrokeWork(const QPainterPath& path, const QTransform& t, const QPen& pen, double stroke_px,
                          bool filled) const;
  void AddToPath(const QPainterPath& figure, bool connect);
  QPainterPath ArcPath(const QRectF& box, QPointF start, QPointF end, int kind, bool& ok) const;
  /// The region that `logical` fills on the surface (cut to it), its making charged.
  QRegion ToSurfaceRegion(const QPainterPath& logical);
  /// QRegion(polygon, rule) of a polygon on the surface, its scan conversion charged
  /// first; empty (and the budget spent) when it would pass the budget.
  QRegion PolygonRegion(const QPolygon& polygon, Qt::FillRule rule);
  void CombineClip(const QRegion& r, int mode);
  QRegion SurfaceRegion() const;

  QImage& surface_;
  QPainter painter_;
  QTransform device_to_surface_;
  QPointF pixels_per_mm_;
  const Fonts* fonts_;
  State state_;
  std::vector<State> saved_;
  std::vector<Object> objects_;
  FreeSlots free_slots_;  // the empty slots of objects_
  // How much more the surface widens the device than it heightens it: text is shaped in
  // device units (square, as the advances the records give are measured) and stretched
  // with the picture.
  double stretch_ = 1;
  bool in_path_ = false;
  QPainterPath path_;
  std::int64_t work_ = 0;
  QSet<QString> faces_;       // the font faces looked up by this drawing
  QSet<QString> fonts_made_;  // the fonts made: face, pixel size, weight, slant
};

}  // namespace platform::metafile
