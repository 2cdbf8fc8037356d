#pragma once
/// The one place where the platform's pictures meet QImage.
#include <QImage>

#include "platform/bitmap.h"
#include "platform/graphic.h"

namespace platform::qt {

/// A graphic as it is drawn at natural size. Opaque pictures (every bitmap) give
/// Format_RGB32, pictures with transparency Format_ARGB32_Premultiplied; an empty graphic
/// gives a null QImage. May raise what `TGraphic::Render` raises (a JPEG decoder error).
QImage ToQImage(const TGraphic& graphic);

/// Same for a raster already rendered.
QImage ToQImage(const Raster& raster);

/// A QImage as a 24-bit bitmap (alpha dropped, colours kept); a null image gives an
/// empty bitmap.
TBitmap FromQImage(const QImage& image);

}  // namespace platform::qt
