#pragma once
/// Checks for the forms' focus indicators under the offscreen platform: which controls a
/// user reaches with Tab, and whether a control looks different while it has the focus.
#include <QApplication>
#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>

namespace platform::test_support {

/// The controls of `window` that Tab moves to, in no particular order.
inline QList<QWidget*> TabStops(const QWidget& window) {
  QList<QWidget*> stops;
  for (QWidget* w : window.findChildren<QWidget*>())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&window) && w->window() == &window) stops << w;
  return stops;
}

/// The part of `control` its window shows (its parents cut it off), in the window's
/// coordinates.
inline QRect ShownRect(const QWidget& control) {
  QRect r(control.mapTo(control.window(), QPoint(0, 0)), control.size());
  for (const QWidget* p = control.parentWidget(); p; p = p->parentWidget())
    r &= QRect(p->isWindow() ? QPoint(0, 0) : p->mapTo(control.window(), QPoint(0, 0)), p->size());
  return r;
}

/// The shown part of `control` as its (active) window draws it without any focus and with
/// the focus on `control`; the focus is left on `control`.
struct FocusShots {
  QImage without, with;
};
inline FocusShots ShootFocus(QWidget& control) {
  QWidget* window = control.window();
  const QRect shown = ShownRect(control);
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  FocusShots shots;
  shots.without = window->grab(shown).toImage();
  control.setFocus(Qt::OtherFocusReason);  // not by Tab: Qt marks nothing
  shots.with = window->grab(shown).toImage();
  return shots;
}

}  // namespace platform::test_support
