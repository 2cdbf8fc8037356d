#pragma once
/// The browser's own controls: the thumbnail image, the drive selector that knows a
/// double-click, and the progress gauge.
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "platform/graphic.h"

namespace browser::gui {

/// A thumbnail's picture: the reduced picture drawn stretched over the whole control
/// (aspect not kept, nearest neighbour, transparency showing the frame). Reports mouse
/// moves (tracking on, no button needed) and double-clicks with itself as the sender.
class ThumbImage : public QWidget {
  Q_OBJECT
 public:
  explicit ThumbImage(QWidget* parent = nullptr);
  void SetPixels(const platform::Raster& pixels);
  const QImage& Image() const { return image_; }

 signals:
  void MouseMoved(QObject* sender);
  void DoubleClicked(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QImage image_;
};

/// A drop-down list that also reports double-clicks. A single click opens the list once
/// the double-click interval has passed without a second click; a second click within it
/// is a double-click and opens nothing.
class DriveComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit DriveComboBox(QWidget* parent = nullptr);

 signals:
  void DoubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QTimer popup_timer_;
  bool pressed_twice_ = false;
};

/// The message line: a panel whose text, when wider than the panel, is cut at its start
/// ("…/pics/b.bmp") so that the end of a long path stays readable; the whole text is
/// `text()` and the tooltip.
class MessageLine : public QLabel {
  Q_OBJECT
 public:
  explicit MessageLine(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// The progress gauge: a horizontal bar filled by Progress / MaxValue in the fore colour
/// over the back colour, with the percentage (truncated) in the middle, drawn in the back
/// colour over the filled part and the fore colour over the rest. Lowering MaxValue below
/// the progress lowers the progress with it; MaxValue 0 shows 0 %. The bar repaints at once
/// whenever the percentage shown changes.
class TGauge : public QProgressBar {
  Q_OBJECT
 public:
  explicit TGauge(QWidget* parent = nullptr);

  int MaxValue() const { return max_value_; }
  void SetMaxValue(int value);
  int Progress() const { return progress_; }
  void SetProgress(int value);
  int PercentDone() const;
  QColor ForeColor() const { return fore_; }
  void SetForeColor(const QColor& c);
  QColor BackColor() const { return back_; }
  void SetBackColor(const QColor& c);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Changed(int old_percent);

  int max_value_ = 100;
  int progress_ = 0;
  QColor fore_ = Qt::black;
  QColor back_ = Qt::white;
};

}  // namespace browser::gui
