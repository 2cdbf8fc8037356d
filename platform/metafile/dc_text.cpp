// The device context's text: fonts made from the selected font, laid out and drawn.

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

void DeviceContext::TextOut(QPointF p, const QString& text, const TextOptions& options) {
  if (Exhausted() || in_path_) return;
  const QTransform t = Full();
  if (!Finite(t)) return;
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.setRenderHint(QPainter::Antialiasing);
  if (options.opaque && Finite(options.rect)) {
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
  const double sx = std::hypot(t.m11(), t.m12());  // surface pixels per logical unit
  const double sy = std::hypot(t.m21(), t.m22());
  const Font& f = state_.font;
  const double height =
      f.height != 0 ? std::abs(f.height) * sy : 16 * std::sqrt(std::abs(device_to_surface_.determinant()));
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

  // Advances in font pixels.
  std::vector<double> advance(std::size_t(text.size()));
  double total = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const double a =
        std::size_t(i) < options.dx.size() ? options.dx[std::size_t(i)] * sx / xk : fm.horizontalAdvance(text.at(i));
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
  if (std::abs(t.m12()) > 1e-9 * std::abs(t.m11())) angle += Degrees(std::atan2(t.m12(), t.m11()));
  QTransform frame;
  frame.translate(anchor.x(), anchor.y());
  frame.rotate(angle);
  frame.scale(xk, k);
  const QRectF box(x, baseline - fm.ascent(), total, fm.height());
  if (!Charge(frame.mapRect(box), 0)) return;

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
  if (options.dx.empty()) {
    painter_.drawText(QPointF(x, baseline), text);
  } else {
    for (qsizetype i = 0; i < text.size(); ++i) {
      painter_.drawText(QPointF(x, baseline), QString(text.at(i)));
      x += advance[std::size_t(i)];
    }
  }
  if (update_cp) {
    const double dx_logical = (total * xk) / std::max(sx, 1e-12);
    state_.position = origin + QPointF(dx_logical, 0);
  }
}

}  // namespace platform::metafile
