#pragma once
/// The browser's own controls: the thumbnail image, the drive selector that knows a
/// double-click, the folder list, the message line and the progress gauge.
#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/bitmap.h"

namespace browser::gui {

/// A thumbnail's picture: the core's 98 × 98 drawing of the thumbnail (DrawThumbnail),
/// shown as it is, without its pixels being copied. Knows the slot it stands for; reports
/// mouse moves (tracking on, no button needed) and double-clicks with itself as the sender.
class ThumbImage : public QWidget {
  Q_OBJECT
 public:
  ThumbImage(int slot, QWidget* parent = nullptr);
  int Slot() const { return slot_; }
  /// Shows `picture` (pf24bit), which must outlive this control or the next call.
  void SetPicture(const platform::TBitmap& picture);
  /// What the control draws; null before SetPicture.
  const QImage& Image() const { return image_; }

 signals:
  void MouseMoved(QObject* sender);
  void DoubleClicked(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int slot_;
  QImage image_;
};

/// The scroll box of the thumbnail grid. While it has the keyboard focus, a focus
/// rectangle (the style's) lies over the thumbnails just inside the part of the box that
/// shows: the form puts the box partly outside its panel, which hides the box's own frame.
class ThumbGrid : public QScrollArea {
  Q_OBJECT
 public:
  explicit ThumbGrid(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  QWidget* focus_frame_;  // over the content, inside the viewport; shown with the focus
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

/// The folder list. Its lines show a folder's name after an indent of blanks. Enter (main
/// or keypad) opens the current line's folder as a double-click does; typing letters
/// moves to the next line whose folder name starts with them, without regard to case
/// (typed quickly, letters add up to a longer prefix; the same letter again steps on).
class FolderListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit FolderListBox(QWidget* parent = nullptr);

  void keyboardSearch(const QString& search) override;

  /// The clock that tells letters of one burst from those after a pause, in milliseconds:
  /// a monotonic clock unless a test gives its own.
  void SetTypingClock(std::function<qint64()> now_ms) { now_ms_ = std::move(now_ms); }

 signals:
  /// A line was double-clicked or Enter was pressed on it.
  void Opened(QListWidgetItem* item);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString typed_;
  std::function<qint64()> now_ms_;
  std::optional<qint64> typed_at_;  // when the last letter came
};

/// `text` as it fits into `width` pixels of `metrics`: whole when it fits; otherwise, for
/// a text that holds a path (from its first '/' on), the path is cut in the middle with
/// "…", keeping what comes before it (a label such as "图片位置:") and the file name after
/// the last '/'. When even those do not fit, the text is cut in the middle as a whole.
QString ElideMessage(const QString& text, const QFontMetrics& metrics, int width);

/// The message line: a panel showing its text cut by `ElideMessage` to the panel's inner
/// width; the whole text is `text()` and, as set by the form, the tooltip.
class MessageLine : public QLabel {
  Q_OBJECT
 public:
  explicit MessageLine(QWidget* parent = nullptr);

  /// The text as drawn now.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect TextRect() const;
};

/// Black or white, whichever stands out more against `background` (by the contrast of
/// their relative luminances).
QColor ContrastingTextColor(const QColor& background);

/// The progress gauge: a horizontal bar filled by Progress / MaxValue in the fore colour
/// over the back colour, with the percentage (truncated) in the middle, drawn over each
/// part in the colour that contrasts with it (`ContrastingTextColor`). Lowering MaxValue below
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
