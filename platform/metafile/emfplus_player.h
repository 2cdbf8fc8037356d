#pragma once
/// The EMF+ records of an EMF, played by the EMF player from its EMR_COMMENT records
/// ("EMF+" comments).
///
/// Once an EMF+ header has been met the file is drawn by its EMF+ records: both in an
/// EMF+-only file and in a dual one (whose GDI records draw the same again), the GDI
/// records are not drawn, except those between an EmfPlusGetDC record and the next EMF+
/// drawing record, as the format has it.
///
/// EMF+ coordinates: a world point goes through the world transform, then the page
/// transform (the page unit at the EMF+ header's logical dpi, times the page scale) to
/// EMF+ device pixels, which are the reference device's pixels at that dpi: at the EMF
/// header's pixels per millimetre they become the EMF's device units, which the device
/// context maps onto the surface. Drawing goes through the device context's painter and
/// work budget, charged as its own calls are; the state (transforms, clip, the object
/// table of 64 slots, saved states and containers) is the player's own.
#include <QImage>
#include <QRegion>
#include <QTransform>
#include <QVector>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/limits.h"
#include "platform/metafile/emfplus_objects.h"
#include "platform/metafile/player.h"

namespace platform::metafile {

class DeviceContext;

/// Whether the EMR_COMMENT record `record` (its whole bytes) carries EMF+ records.
bool IsEmfPlusComment(std::span<const std::uint8_t> record);

/// The records of an EMF+ comment (its whole bytes), each as its type, flags and data
/// (sizes checked: a record that does not fit ends the walk), until `visit` returns false.
template <class Visit>
void WalkEmfPlusRecords(std::span<const std::uint8_t> record, Visit&& visit);

class EmfPlusPlayer {
 public:
  /// Draws with `dc` at nesting level `depth` (0 for the outer file) the records of a
  /// file of `file_bytes` bytes: no object spread over several records is larger.
  EmfPlusPlayer(DeviceContext& dc, int depth, std::size_t file_bytes);

  /// Plays the EMF+ records of an EMR_COMMENT record (its whole bytes); comments of other
  /// kinds are ignored.
  void PlayComment(std::span<const std::uint8_t> record);

  /// Whether a GDI drawing record met now is to be left undrawn: EMF+ drawing is in force
  /// and no EmfPlusGetDC has handed the drawing to the GDI records.
  bool SkipsGdi() const { return in_force_ && !gdi_open_; }

 private:
  struct State {
    QTransform world;
    int page_unit = plus::kUnitDisplay;
    double page_scale = 1;
    std::optional<QRegion> clip;  // surface pixels
    bool copy = false;            // compositing mode SourceCopy
  };
  struct Saved {
    std::uint32_t index;
    State state;
  };
  struct Pending {  // an object spread over several records
    int id = -1;
    int type = 0;
    std::uint64_t total = 0;
    std::vector<std::uint8_t> bytes;
  };

  void Play(std::uint16_t type, std::uint16_t flags, const plus::Data& d);
  void ObjectRecord(std::uint16_t flags, const plus::Data& d);

  QTransform Full() const;
  /// The brush a record names: an ARGB colour (flag S) or an object.
  std::optional<QBrush> BrushOf(bool is_color, std::uint32_t id) const;
  const plus::Pen* PenOf(std::uint32_t id) const;
  template <class T>
  const T* ObjectOf(std::uint32_t id) const;

  bool Prepare(const QRectF& surface_box, double stroke_px, std::int64_t edges);
  void Fill(QPainterPath path, const QBrush& brush, Qt::FillRule rule = Qt::OddEvenFill);
  void Stroke(const QPainterPath& path, const plus::Pen& pen);
  void FillSurfaceRegion(const QRegion& region, const QBrush& brush);
  void DrawImage(const plus::Image& image, const QRectF& src, const QPointF dest[3]);
  /// Text in `layout`, or at `positions` (transformed by `glyphs`); with `glyph_ids`,
  /// glyphs of the font by their numbers in place of `text`, drawn only when the system
  /// has the font named.
  void DrawText(const plus::Font& font, const QBrush& brush, const QString& text, const QRectF& layout,
                const plus::StringFormat* format, const std::vector<QPointF>* positions, const QTransform& glyphs,
                const QVector<quint32>* glyph_ids = nullptr);

  QRegion ToSurfaceRegion(const QPainterPath& world);
  std::optional<QRegion> RegionOnSurface(const plus::Region& r, int node, int depth);
  void CombineClip(const QRegion& r, std::uint32_t mode);
  void Restore(std::uint32_t index);

  DeviceContext& dc_;
  int depth_;
  std::size_t file_bytes_;
  bool in_force_ = false;
  bool gdi_open_ = false;
  double dpi_x_ = 96, dpi_y_ = 96;
  QTransform device_to_surface_;  // EMF+ device pixels onto the surface
  State state_;
  std::vector<Saved> saved_;
  std::array<plus::Object, 64> objects_;
  Pending pending_;
  std::size_t records_ = 0;
  std::vector<QString> faces_;  // font faces looked up, and the fonts made
  std::vector<QString> fonts_made_;
};

/// Plays the EMF `bytes` onto `surface` as PlayEmf does, at nesting level `depth`, its
/// work charged to `outer`'s budget (for a metafile that an EMF+ image embeds).
void PlayEmfNested(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts,
                   int depth, DeviceContext& outer);
/// Same for a WMF (placeable or not), as PlayWmf plays it.
void PlayWmfNested(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts,
                   DeviceContext& outer);

template <class Visit>
void WalkEmfPlusRecords(std::span<const std::uint8_t> record, Visit&& visit) {
  if (!IsEmfPlusComment(record)) return;
  // EMR_COMMENT: type, size, the data's size (the identifier counted), the identifier.
  const std::uint32_t data_size = std::uint32_t(record[8]) | (std::uint32_t(record[9]) << 8) |
                                  (std::uint32_t(record[10]) << 16) | (std::uint32_t(record[11]) << 24);
  const std::size_t end = std::min<std::size_t>(record.size(), 12 + std::size_t(data_size));
  const LeReader r(record.first(end));
  for (std::size_t at = 16; at + 12 <= end;) {
    std::uint16_t type = 0, flags = 0;
    std::uint32_t size = 0, data = 0;
    r.U16(at, type), r.U16(at + 2, flags), r.U32(at + 4, size), r.U32(at + 8, data);
    if (size < 12 || size > end - at || data > size - 12) return;
    if (!visit(type, flags, record.subspan(at + 12, data))) return;
    at += size;
  }
}

}  // namespace platform::metafile
