#pragma once
/// Playing a metafile's records onto a drawing surface.
///
/// Both readers walk their records with `LeReader`, check every count and size against the
/// record's own length before use, skip records they do not know, and drive one
/// `DeviceContext`. Work per file is bounded by the caps in platform/limits.h: a small hostile file can
/// cost neither minutes nor gigabytes.
///
/// The surface is `Target::width` × `Target::height` pixels of the whole picture (the
/// frame of an EMF, the bounding box of a placeable WMF); only the part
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

/// Plays a placeable WMF (22-byte header, then the WMF header and records) onto
/// `surface`, which the caller has filled with the background. Stops quietly at the end
/// record, at a record that does not fit the bytes, or at a cap. Text is drawn with
/// `fonts`; without them (nullptr) it is left out.
void PlayWmf(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts);

/// Same for an EMF (header record first).
void PlayEmf(std::span<const std::uint8_t> bytes, const Target& target, QImage& surface, const Fonts* fonts);

}  // namespace platform::metafile
