#include "platform/qt/window_geometry.h"

#include <QEvent>
#include <QTimer>

namespace platform::qt {
namespace {

class OuterGeometry : public QObject {
 public:
  OuterGeometry(QWidget* window, const QRect& outer) : QObject(window), window_(window), outer_(outer) {
    window_->resize(outer_.size());
    window_->move(outer_.topLeft());  // a window's position is its frame's
    window_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::Show:
        // The frame usually comes with the first Move or Resize after mapping; a window
        // manager that reports it late is met by the timers.
        QTimer::singleShot(0, this, [this] { Fit(); });
        QTimer::singleShot(300, this, [this] { Fit(); });
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowActivate:
        Fit();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Fit() {
    if (fitted_ || !window_->isVisible()) return;
    const QSize frame = window_->frameGeometry().size() - window_->geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0) return;  // no frame (yet), or none at all
    fitted_ = true;
    if (window_->size() != outer_.size()) return;  // already resized by the user
    window_->resize(outer_.size() - frame);
    window_->move(outer_.topLeft());
  }

  QWidget* window_;
  QRect outer_;
  bool fitted_ = false;
};

}  // namespace

void KeepOuterGeometry(QWidget* window, const QRect& outer) { new OuterGeometry(window, outer); }

}  // namespace platform::qt
