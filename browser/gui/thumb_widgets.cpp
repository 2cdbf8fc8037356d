#include "browser/gui/thumb_widgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

namespace browser::gui {

ThumbImage::ThumbImage(int slot, QWidget* parent) : QWidget(parent), slot_(slot) { setMouseTracking(true); }

void ThumbImage::SetPicture(const platform::TBitmap& picture) {
  // QImage wraps the caller's pixels here, so later paints read them again. Without the explicit
  // row size it would assume rows padded to 4 bytes. An empty bitmap gives a null image, which
  // paintEvent skips.
  image_ = picture.Empty() ? QImage()
                           : QImage(picture.Bits(), picture.Width(), picture.Height(), qsizetype(picture.RowBytes()),
                                    QImage::Format_BGR888);
  update();
}

void ThumbImage::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), image_);
}

void ThumbImage::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMoved(this);
  event->accept();
}

void ThumbImage::mouseDoubleClickEvent(QMouseEvent* event) {
  emit DoubleClicked(this);
  event->accept();
}

namespace {

// The focus rectangle of a ThumbGrid, drawn around the part of the viewport its window
// shows; transparent to the mouse, so the thumbnails under it answer as before.
class GridFocusFrame : public QWidget {
  static constexpr int kLine = 2;

 public:
  GridFocusFrame(ThumbGrid* grid, QWidget* viewport) : QWidget(viewport), grid_(grid) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // What the ancestors leave of this widget, in its own coordinates.
    QRect shown = rect();
    for (const QWidget* w = this; !w->isWindow(); w = w->parentWidget()) {
      const QWidget* parent = w->parentWidget();
      shown &= QRect(mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    // Two pixels in the highlight colour, the thumbnails seen through it (the style's own
    // focus frame fills the whole of it).
    QPainter painter(this);
    painter.setPen(
        QPen(grid_->palette().color(QPalette::Highlight), kLine, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(shown).adjusted(kLine / 2.0, kLine / 2.0, -kLine / 2.0, -kLine / 2.0));
  }

 private:
  ThumbGrid* grid_;
};

}  // namespace

ThumbGrid::ThumbGrid(QWidget* parent) : QScrollArea(parent), focus_frame_(new GridFocusFrame(this, viewport())) {}

void ThumbGrid::focusInEvent(QFocusEvent* event) {
  QScrollArea::focusInEvent(event);
  focus_frame_->setGeometry(viewport()->rect());
  focus_frame_->raise();  // above the content
  focus_frame_->show();
}

void ThumbGrid::focusOutEvent(QFocusEvent* event) {
  QScrollArea::focusOutEvent(event);
  focus_frame_->hide();
}

bool ThumbGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) focus_frame_->setGeometry(viewport()->rect());
  return QScrollArea::viewportEvent(event);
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
    // QComboBox's own handler would open the list at once, so it is not called for the left
    // button; the list opens when this timer runs out.
    popup_timer_.start(QApplication::doubleClickInterval());
  }
  event->accept();
}

void DriveComboBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QComboBox::mouseDoubleClickEvent(event);
  // Covers a double-click event with no second press seen before it: the timer must stop, or the
  // list would still open. The flag prevents a second signal.
  if (!pressed_twice_) {
    popup_timer_.stop();
    emit DoubleClicked();
  }
  pressed_twice_ = false;
  event->accept();
}

FolderListBox::FolderListBox(QWidget* parent) : QListWidget(parent) {
  connect(this, &QListWidget::itemDoubleClicked, this, &FolderListBox::Opened);
  // Lambda captures are const, so the timer sits behind a pointer through which start() can still
  // be called. Its starting point is irrelevant, as only differences between readings count.
  now_ms_ = [clock = std::make_shared<QElapsedTimer>()] {
    if (!clock->isValid()) clock->start();
    return clock->elapsed();
  };
}

void FolderListBox::keyPressEvent(QKeyEvent* event) {
  // Key_Enter is the keypad's.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    event->accept();
    emit Opened(currentItem());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void FolderListBox::keyboardSearch(const QString& search) {
  if (search.isEmpty() || count() == 0) return;
  const qint64 now = now_ms_();
  const bool goes_on = typed_at_ && now - *typed_at_ <= QApplication::keyboardInputInterval();
  typed_at_ = now;
  typed_ = goes_on ? typed_ + search : search;
  const bool same_letter = typed_.count(typed_.front()) == typed_.size();
  const QString prefix = same_letter ? typed_.left(1) : typed_;
  // A new letter, or the same one again, looks past the current line; a longer prefix
  // may still match the current line itself.
  const int from = same_letter ? currentRow() + 1 : std::max(currentRow(), 0);
  // The modulo wraps the search: with 7 lines and row 6 current, a repeated letter starts at 7 % 7
  // = 0 and tries row 6 last. Without a match the current line stays, but typed_ keeps the
  // letters.
  for (int i = 0; i < count(); ++i) {
    QListWidgetItem* line = item((from + i) % count());
    const QString text = line->text();
    qsizetype name = 0;
    while (name < text.size() && text[name] == QLatin1Char(' ')) ++name;  // the indent
    if (QStringView(text).mid(name).startsWith(prefix, Qt::CaseInsensitive)) {
      setCurrentItem(line);
      scrollToItem(line);
      return;
    }
  }
}

QString ElideMessage(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  const qsizetype first = text.indexOf(QLatin1Char('/'));
  const qsizetype last = text.lastIndexOf(QLatin1Char('/'));
  // There must be something between the slashes to cut, so "/b.bmp" and "//b.bmp" go to the plain
  // elision below.
  if (first >= 0 && last > first + 1) {
    const QString head = text.left(first + 1);  // the label and the path's first '/'
    const QString tail = text.mid(last);        // "/" and the file name
    const QString middle = text.mid(first + 1, last - first - 1);
    const QString ellipsis(QChar(0x2026));
    // Keep k characters of the middle, half from each end, never half a surrogate pair.
    auto shown = [&](qsizetype k) {
      qsizetype left = k - k / 2, right = k / 2;
      if (left > 0 && middle[left - 1].isHighSurrogate()) --left;
      if (right > 0 && middle[middle.size() - right].isLowSurrogate()) --right;
      return head + middle.left(left) + ellipsis + middle.right(right) + tail;
    };
    if (metrics.horizontalAdvance(shown(0)) <= width) {
      // Binary search for the largest k that fits, taking the width to grow with k. The whole text
      // is already known to be too wide, hence size - 1. Rounding mid up ends the loop: with lo =
      // 3 and hi = 4, rounding down would try 3 forever.
      qsizetype lo = 0, hi = middle.size() - 1;  // shown(lo) fits
      while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(shown(mid)) <= width)
          lo = mid;
        else
          hi = mid - 1;
      }
      return shown(lo);
    }
  }
  return metrics.elidedText(text, Qt::ElideMiddle, width);
}

MessageLine::MessageLine(QWidget* parent) : QLabel(parent) {}

QRect MessageLine::TextRect() const { return contentsRect().adjusted(2, 0, -2, 0); }

QString MessageLine::ShownText() const { return ElideMessage(text(), fontMetrics(), TextRect().width()); }

void MessageLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // QLabel::paintEvent is not called, as it would draw the uncut text, so the frame has to be
  // drawn here.
  drawFrame(&painter);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(TextRect(), int(alignment()), ShownText());
}

QColor ContrastingTextColor(const QColor& background) {
  // Relative luminance of an sRGB colour, and the contrast ratio of two luminances.
  auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const double l = 0.2126 * channel(background.redF()) + 0.7152 * channel(background.greenF()) +
                   0.0722 * channel(background.blueF());
  // Pure blue has l = 0.0722: white scores 1.05 / 0.1222 = 8.6, black 0.1222 / 0.05 = 2.4, so
  // white wins.
  const double against_white = 1.05 / (l + 0.05);
  const double against_black = (l + 0.05) / 0.05;
  return against_white >= against_black ? QColor(Qt::white) : QColor(Qt::black);
}

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
}

int TGauge::PercentDone() const {
  if (max_value_ <= 0) return 0;
  // 64 bits, since progress * 100 overflows an int above 21,474,836. 2 of 3 gives 66.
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
  // Must follow setRange, since QProgressBar ignores a value outside its range. The range ends at
  // 1 or more because 0 to 0 would mean a busy indicator.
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
  // The text may straddle the edge of the filled part: each side in its own colour.
  painter.save();
  painter.setClipRect(done);
  painter.setPen(ContrastingTextColor(fore_));
  painter.drawText(inner, Qt::AlignCenter, text);
  painter.restore();
  // done.right() is left + filled - 1, so this clip starts at the first unfilled pixel; at 0 % it
  // covers the whole bar.
  painter.setClipRect(QRect(done.right() + 1, inner.top(), inner.width() - filled, inner.height()));
  painter.setPen(ContrastingTextColor(back_));
  painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace browser::gui
