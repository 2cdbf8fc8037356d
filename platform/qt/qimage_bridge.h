#pragma once
/// The one place where the platform's pictures meet QImage.
#include <QImage>
#include <QRect>

#include "platform/bitmap.h"
#include "platform/graphic.h"

namespace platform::qt {

/// A graphic as it is drawn at natural size. Opaque pictures (every bitmap) give
/// Format_RGB32, pictures with transparency Format_ARGB32_Premultiplied; an empty graphic
/// gives a null QImage. May raise what `TGraphic::Render` raises (a JPEG decoder error).
QImage ToQImage(const TGraphic& graphic);

/// Same for a raster already rendered.
QImage ToQImage(const Raster& raster);
/// The pixels of `part` (in the bitmap's coordinates, inside it) as an opaque QImage of
/// that size; an empty part gives a null QImage.
QImage ToQImage(const TBitmap& bitmap, const QRect& part);

/// A QImage as a 24-bit bitmap (alpha dropped, colours kept); a null image gives an
/// empty bitmap.
TBitmap FromQImage(const QImage& image);

}  // namespace platform::qt
