#pragma once
/// Playing a metafile's records onto a drawing surface.
///
/// Both readers walk their records with `LeReader` and play each from a table of
/// `{record type, minimum size, handler}`: a record shorter than its type's minimum (the
/// fixed fields its handler reads) is skipped before any handler sees it, so no handler
/// reads or subtracts from a size it has not been promised; counts and offsets inside a
/// record are checked against the record's own length. Records they do not know are
/// skipped. Both drive one `DeviceContext`. Work per file is bounded by the caps in
/// platform/limits.h: a small hostile file can cost neither minutes nor gigabytes. The
/// decoding of every bitmap a record carries is charged to the drawing-work budget before
/// it is decoded.
///
/// The surface is `Target::width` × `Target::height` pixels of the whole picture (the
/// frame of an EMF, the bounding box of a placeable WMF, a plain WMF's bounds); only the part
/// [left, left + cols) × [top, top + rows) of it is drawn into `surface`, which has that
/// size.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/limits.h"

class QImage;

namespace platform::metafile {

struct Target {
  int width = 0;  // the whole picture scaled to this size
  int height = 0;
  int left = 0;  // the part drawn into the surface
  int top = 0;
};

class Fonts;

/// The key a placeable WMF starts with.
inline constexpr std::uint32_t kPlaceableWmfKey = 0x9AC6CDD7;

/// The frame of a WMF: a rectangle in its logical units that fills the picture, and how
/// many of those units make an inch at 96 dpi.
struct WmfFrame {
  int left = 0, top = 0, right = 0, bottom = 0;
  int units_per_inch = 96;
  /// The records it was read from lay in the bytes given.
  bool complete = true;
};

/// The frame of a WMF without the placeable header (18-byte WMF header at the start): the
/// window its records set before the first record that draws, or without one, the extent
/// of every point its records draw at (for a map mode whose y axis points up, `top` is the
/// largest y). One logical unit is one pixel but in the metric and English map modes.
/// Empty when nothing is drawn. Read by the players' own record walk, bounded like it.
WmfFrame PlainWmfFrame(std::span<const std::uint8_t> head, std::uint64_t file_size);

/// Plays a WMF (the 22-byte placeable header, then the WMF header and records; or the WMF
/// header and records alone, framed by PlainWmfFrame) onto `surface`, which the caller has
/// filled with the background. Stops quietly at the end record, at a record that does not
/// fit the bytes, or at a cap. Text is drawn with `fonts`; without them (nullptr) it is
/// left out.
void PlayWmf(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts);

/// Same for an EMF (header record first). One that carries EMF+ records is drawn by them
/// (platform/metafile/emfplus_player.h).
void PlayEmf(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts);

/// What the bitmaps of a metafile's records take in memory when it is played: the
/// largest sum, at any record, of the pattern brushes the object table (and the selected
/// brush) holds and the bitmap a record decodes for itself, each as the DIB reader's
/// header gives its decoded size, and the images and texture brushes of the EMF+ object
/// table, each as its bitmap's header gives it, and while an embedded metafile is drawn
/// the layer it is drawn on (as large as it can be on a surface of the size given). Only
/// bitmaps whose decoding the work budget lets happen are counted, in the order the
/// records come.
struct BitmapCost {
  std::uint64_t peak_bytes = 0;
  /// The walk met the end of the records (the end record, a record that does not fit
  /// the file, the record cap or the spent budget) inside the bytes it was given.
  bool complete = false;
  /// Work units the counted bitmaps charge.
  std::int64_t work = 0;
};

/// The bitmap cost of the records in `head`, the first bytes of a file of `file_size`
/// bytes, read by the players' own record walk and tables. When the records run on past
/// `head`, `complete` is false and only those in it are counted. An EMF is drawn on a
/// surface of `surface_pixels` pixels.
BitmapCost WmfBitmapCost(std::span<const std::uint8_t> head, std::uint64_t file_size);
BitmapCost EmfBitmapCost(std::span<const std::uint8_t> head, std::uint64_t file_size, std::int64_t surface_pixels);

}  // namespace platform::metafile
