#include "browser/gui/thumb_widgets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/qt/qimage_bridge.h"

namespace browser::gui {

ThumbImage::ThumbImage(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void ThumbImage::SetPixels(const platform::Raster& pixels) {
  image_ = pixels.bgra.empty() ? QImage() : platform::qt::ToQImage(pixels);
  update();
}

void ThumbImage::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect(), image_);
}

void ThumbImage::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMoved(this);
  event->accept();
}

void ThumbImage::mouseDoubleClickEvent(QMouseEvent* event) {
  emit DoubleClicked(this);
  event->accept();
}

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  popup_timer_.setSingleShot(true);
  connect(&popup_timer_, &QTimer::timeout, this, [this] { showPopup(); });
}

void DriveComboBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QComboBox::mousePressEvent(event);
  // The second press of a double-click arrives before the double-click event itself.
  pressed_twice_ = popup_timer_.isActive();
  if (pressed_twice_) {
    popup_timer_.stop();
    emit DoubleClicked();
  } else {
    popup_timer_.start(QApplication::doubleClickInterval());
  }
  event->accept();
}

void DriveComboBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QComboBox::mouseDoubleClickEvent(event);
  if (!pressed_twice_) {
    popup_timer_.stop();
    emit DoubleClicked();
  }
  pressed_twice_ = false;
  event->accept();
}

MessageLine::MessageLine(QWidget* parent) : QLabel(parent) {}

void MessageLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect inner = contentsRect().adjusted(2, 0, -2, 0);
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideLeft, inner.width());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(inner, int(alignment()), shown);
}

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
}

int TGauge::PercentDone() const {
  if (max_value_ <= 0) return 0;
  return int(std::int64_t(progress_) * 100 / max_value_);
}

void TGauge::SetMaxValue(int value) {
  const int old = PercentDone();
  max_value_ = std::max(0, value);
  progress_ = std::min(progress_, max_value_);
  Changed(old);
}

void TGauge::SetProgress(int value) {
  const int old = PercentDone();
  progress_ = std::clamp(value, 0, max_value_);
  Changed(old);
}

void TGauge::SetForeColor(const QColor& c) {
  fore_ = c;
  update();
}

void TGauge::SetBackColor(const QColor& c) {
  back_ = c;
  update();
}

void TGauge::Changed(int old_percent) {
  // Keep the QProgressBar view of the state in step (accessibility, value()).
  setRange(0, std::max(1, max_value_));
  setValue(progress_);
  if (PercentDone() != old_percent) repaint();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect inner = rect();
  painter.fillRect(inner, back_);
  const int percent = PercentDone();
  const int filled = inner.width() * percent / 100;
  const QRect done(inner.left(), inner.top(), filled, inner.height());
  painter.fillRect(done, fore_);
  const QString text = QString::number(percent) + QLatin1Char('%');
  painter.save();
  painter.setClipRect(done);
  painter.setPen(back_);
  painter.drawText(inner, Qt::AlignCenter, text);
  painter.restore();
  painter.setClipRect(QRect(done.right() + 1, inner.top(), inner.width() - filled, inner.height()));
  painter.setPen(fore_);
  painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace browser::gui
