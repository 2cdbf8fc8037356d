// The device context's text: fonts made from the selected font, laid out and drawn.

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <algorithm>
#include <cmath>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

void DeviceContext::TextOut(QPointF p, const QString& text, const TextOptions& options) {
  if (Exhausted()) return;
  const QTransform t = Full();
  if (!Finite(t)) return;
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.setRenderHint(QPainter::Antialiasing);
  if (options.opaque && Finite(options.rect) && !in_path_) {
    QPainterPath box;
    box.addRect(options.rect.normalized());
    if (!Charge(t.mapRect(options.rect.normalized()), 0)) return;
    ApplyClip();
    painter_.setTransform(t);
    painter_.fillPath(box, ToQColor(state_.bk_color));
  }
  if (text.isEmpty() || !fonts_) return;
  // Each character is measured and drawn, wherever it lands: a text that passes the
  // budget is neither laid out nor drawn.
  if (!Spend(std::int64_t(text.size()) * kChargePerCharacter)) return;

  const bool update_cp = state_.text_align & kTaUpdateCp;
  const QPointF origin = update_cp ? state_.position : p;
  const QPointF anchor = t.map(origin);
  // The text is laid out on the maker's device, whose pixels are square, and stretched
  // with the picture onto the surface.
  const QTransform to_device = t * QTransform::fromScale(1 / stretch_, 1);
  const double sx = std::hypot(to_device.m11(), to_device.m12());  // device pixels per logical unit
  const double sy = std::hypot(to_device.m21(), to_device.m22());
  const Font& f = state_.font;
  const double height =
      f.height != 0 ? std::abs(f.height) * sy : 16 * std::sqrt(std::abs(device_to_surface_.determinant()) / stretch_);
  const double limit = 4.0 * (surface_.width() + surface_.height());
  if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y()) || !(height >= 0.5) || height > limit) return;

  // The font is made at a whole pixel size of at least 8 and scaled to the height wanted.
  const int pixel_size = int(std::clamp(std::lround(height), 8L, 2048L));
  const QString face = f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face;
  const int weight = std::clamp(f.weight == 0 ? 400 : f.weight, 1, 1000);
  // Each face is looked up once a drawing, each font made once, both charged first.
  if (!faces_.contains(face)) {
    if (!Spend(kChargePerFontFace)) return;
    faces_.insert(face);
  }
  const QString key = face + QLatin1Char('/') + QString::number(pixel_size) + QLatin1Char('/') +
                      QString::number(weight) + QLatin1Char(f.italic ? 'i' : 'n');
  if (!fonts_made_.contains(key)) {
    if (!Spend(kChargePerFont)) return;
    fonts_made_.insert(key);
  }
  QFont font(face);
  font.setPixelSize(pixel_size);
  font.setWeight(QFont::Weight(weight));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strike_out);
  const QFontMetricsF fm(font);
  // A positive height is the cell (ascent + descent), a negative one the character alone.
  double k = height / pixel_size;
  if (f.height > 0 && fm.height() > 0) k = height / fm.height();
  double xk = k;
  if (f.width > 0 && fm.averageCharWidth() > 0) xk = f.width * sx / fm.averageCharWidth();

  // Glyph indexes name the glyphs of the font itself. A font that stands in for a face
  // this system does not have numbers its glyphs its own way: the indexes are read in the
  // standard Macintosh order that the TrueType faces of Windows begin with (3 the space,
  // 4 to 97 the printable ASCII characters), the others as spaces, and drawn as text.
  bool by_glyph = options.glyph_indexes;
  QString shown = text;
  const bool stand_in = QFontInfo(font).family().compare(face, Qt::CaseInsensitive) != 0;
  if (by_glyph && stand_in) {
    for (QChar& c : shown) c = c.unicode() >= 3 && c.unicode() <= 97 ? QChar(c.unicode() + 29) : QChar(u' ');
    by_glyph = false;
  }
  QRawFont raw;
  QList<quint32> glyphs;
  QList<QPointF> glyph_advances;
  if (by_glyph) {
    raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return;
    glyphs.reserve(text.size());
    for (const QChar c : text) glyphs.push_back(c.unicode());
    glyph_advances = raw.advancesForGlyphIndexes(glyphs);
    if (glyph_advances.size() != glyphs.size()) return;
  }

  // A stand-in font wider than the maker's, whose advances the record gives, is narrowed
  // to them, so that its glyphs do not run into each other; one as wide or narrower is
  // drawn as it is.
  if (stand_in && !by_glyph && options.dx.size() >= std::size_t(shown.size()) && !shown.isEmpty()) {
    double given = 0, own = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
      given += options.dx[std::size_t(i)] * sx / xk;
      own += fm.horizontalAdvance(shown.at(i));
    }
    if (given > 0 && own > given && std::isfinite(given)) xk *= std::max(given / own, 0.5);
  }

  // Advances in font pixels.
  std::vector<double> advance(std::size_t(text.size()));
  double total = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    double a = 0;
    if (std::size_t(i) < options.dx.size())
      a = options.dx[std::size_t(i)] * sx / xk;
    else
      a = by_glyph ? glyph_advances[i].x() : fm.horizontalAdvance(shown.at(i));
    advance[std::size_t(i)] = a;
    total += a;
  }
  if (!std::isfinite(total)) return;
  double x = 0;
  if ((state_.text_align & kTaCenter) == kTaCenter)
    x = -total / 2;
  else if (state_.text_align & kTaRight)
    x = -total;
  double baseline = fm.ascent();
  if ((state_.text_align & kTaBaseline) == kTaBaseline)
    baseline = 0;
  else if (state_.text_align & kTaBottom)
    baseline = -fm.descent();

  double angle = -f.escapement / 10.0;
  if (std::abs(to_device.m12()) > 1e-9 * std::abs(to_device.m11()))
    angle += Degrees(std::atan2(to_device.m12(), to_device.m11()));
  QTransform frame;
  frame.translate(anchor.x(), anchor.y());
  frame.scale(stretch_, 1);
  frame.rotate(angle);
  frame.scale(xk, k);
  const QRectF box(x, baseline - fm.ascent(), total, fm.height());
  if (!Charge(frame.mapRect(box), 0)) return;

  if (in_path_) {
    // Inside a path bracket the glyphs' outlines join the path, in logical units.
    bool invertible = false;
    const QTransform to_logical = frame * t.inverted(&invertible);
    if (!invertible || !Finite(to_logical)) return;
    QPainterPath outlines;
    for (qsizetype i = 0; i < shown.size(); ++i) {
      if (by_glyph) {
        outlines.addPath(raw.pathForGlyph(glyphs[i]).translated(x, baseline));
      } else if (options.dx.empty()) {
        outlines.addText(QPointF(x, baseline), font, shown);
        break;
      } else {
        outlines.addText(QPointF(x, baseline), font, QString(shown.at(i)));
      }
      x += advance[std::size_t(i)];
    }
    AddToPath(to_logical.map(outlines), false);
    if (update_cp) state_.position = origin + QPointF((total * xk) / std::max(sx, 1e-12), 0);
    return;
  }

  ApplyClip();
  if (options.clipped && Finite(options.rect)) {
    QPainterPath clip;
    clip.addRect(options.rect.normalized());
    painter_.setClipRegion(ToSurfaceRegion(clip), state_.clip ? Qt::IntersectClip : Qt::ReplaceClip);
  }
  painter_.setTransform(frame);
  if (state_.bk_mode == kOpaque && !options.opaque) painter_.fillRect(box, ToQColor(state_.bk_color));
  painter_.setFont(font);
  painter_.setPen(ToQColor(state_.text_color));
  if (by_glyph) {
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    for (std::size_t i = 0; i < advance.size(); ++i) {
      positions.push_back(QPointF(x, baseline));
      x += advance[i];
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    run.setUnderline(f.underline);
    run.setStrikeOut(f.strike_out);
    painter_.drawGlyphRun(QPointF(0, 0), run);
  } else if (options.dx.empty()) {
    painter_.drawText(QPointF(x, baseline), shown);
  } else {
    for (qsizetype i = 0; i < shown.size(); ++i) {
      painter_.drawText(QPointF(x, baseline), QString(shown.at(i)));
      x += advance[std::size_t(i)];
    }
  }
  if (update_cp) {
    const double dx_logical = (total * xk) / std::max(sx, 1e-12);
    state_.position = origin + QPointF(dx_logical, 0);
  }
}

}  // namespace platform::metafile
