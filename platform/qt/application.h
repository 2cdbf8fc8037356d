#pragma once
/// The application object the three programs start from, and the default error handling
/// they rely on: an exception that escapes an event handler is shown in the standard error
/// box (captioned with the application's title, the exception's message as text) and the
/// program carries on with its state as the handler left it.
///
/// Exceptions and Qt: an exception that leaves a slot unwinds through Qt's own frames,
/// which are not written for it. `Application::notify` catches what reaches it, but
/// handlers wired to signals should go through `Guarded` so that the exception is caught
/// in our frame, before it meets Qt's machinery.
#include <QApplication>
#include <QLocale>
#include <QString>
#include <utility>

namespace platform::qt {

class Application : public QApplication {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);
  ~Application() override;

  /// The program's file name without its extension ("warpkit").
  static QString Title();

  /// Delivers the event; an exception escaping the receiver is shown in the error box.
  /// Ctrl+Q (the platform's Quit key) closes every window, as a user expects.
  bool notify(QObject* receiver, QEvent* event) override;
};

/// Points Qt's own settings (QSettings' user and system files, in both file formats) at a
/// folder that cannot exist, so that nothing Qt keeps for itself is read or written: the
/// file dialog otherwise stores its history and last folder in ~/.config/QtProject.conf
/// when it closes, and offers no switch against that. Writes then fail quietly and reads
/// find nothing; within one run the file dialog still opens where the last one was
/// confirmed (Qt keeps that in memory). Called by `Application` and before each file
/// dialog; calling it again changes nothing.
void KeepNoSettings();

/// Loads Qt's own texts (file dialogs, the buttons of message boxes) in the language of
/// `locale`: Qt's translation "qtbase_" + locale from `folder` (Qt's translations folder by
/// default), installed on the application. Once one is installed, later calls change
/// nothing. A locale Qt has no translation for, or a missing file, installs none and is no
/// error. Returns whether a translation is installed. Called by `Application` for the
/// system's locale.
bool InstallQtTranslations(const QLocale& locale, const QString& folder = QString());

/// Lets every control that has the keyboard focus show it from the start. The style draws
/// its focus frames only in a window marked as having had the focus moved by the keyboard
/// (Qt::WA_KeyboardFocusChange), which Qt marks at the first Tab: until then a focused
/// button or list looks like any other. Marks each window as it is shown (an
/// application-wide event filter), and gives a focused push button a dotted rectangle
/// inside (the style's own mark of focus is the default button's outline, so a dialog's
/// default button showed none of its own); calling it again changes nothing. Called by
/// `Application`.
void ShowKeyboardFocus();

/// The application's title even when no `Application` exists (tests): the executable's
/// file name without extension.
QString ApplicationTitle();

/// Shows the exception being handled (call only inside a catch block) in the standard
/// error box. A std::exception shows `what()`; anything else a generic text.
void ShowCurrentException();

/// Runs `fn()`; an exception it raises is shown in the error box and swallowed.
/// Returns whether `fn` finished without one.
template <class F>
bool RunGuarded(F&& fn) {
  try {
    std::forward<F>(fn)();
    return true;
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

/// Wraps a handler for `connect`: the returned callable runs `fn()` under `RunGuarded`.
/// Signal arguments are dropped (Qt passes only as many as the slot takes).
template <class F>
auto Guarded(F fn) {
  return [fn = std::move(fn)]() mutable { RunGuarded(fn); };
}

}  // namespace platform::qt
