#pragma once
// What the device context's files share: the work charged beside a drawing's area, and
// the finiteness checks every drawing call makes before it works.
#include <QImage>
#include <QRectF>
#include <QTransform>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/limits.h"

namespace platform::metafile {

inline constexpr std::int64_t kChargePerCall = 64;  // fixed cost of one drawing call, in pixels
// Work that a drawing's area does not show, in the same units (one surface pixel filled,
// a few nanoseconds): laying out and drawing one character takes about 0.8 µs (a bitmap's
// pixel is charged limits.h's kMetafileWorkPerBitmapPixel).
inline constexpr std::int64_t kChargePerCharacter = 128;
// Stroking one element of a path (a line, or a curve's point): about 0.2 µs with a
// cosmetic pen; with a geometric one, its offset curves and round joins, 0.3 µs for each
// pixel of the pen's width.
inline constexpr double kChargePerCosmeticElement = 32;
inline constexpr double kChargePerGeometricElement = 64;
// A dash of a styled pen is a figure of its own: about 50 ns.
inline constexpr std::int64_t kChargePerDash = 16;
// Looking a font face up in the font database, with the fallback search of a face that
// no system has: up to half a millisecond. A face once looked up, at another size or
// weight, costs a font of its own: some 20 µs.
inline constexpr std::int64_t kChargePerFontFace = std::int64_t(1) << 17;
inline constexpr std::int64_t kChargePerFont = std::int64_t(1) << 12;

inline bool Finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}
inline bool Finite(const QTransform& t) {
  for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
    if (!std::isfinite(v)) return false;
  return true;
}

/// A monochrome bitmap (black 0 bits, white 1 bits) as it meets a colour surface: its 0
/// bits become `zero` (the text colour), the others `one` (the background colour). For
/// blits and pattern brushes alike.
QImage InTextAndBackground(const QImage& bits, QRgb zero, QRgb one);

inline double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

}  // namespace platform::metafile
