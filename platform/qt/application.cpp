#include "platform/qt/application.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSettings>
#include <exception>

#include "platform/qt/dialogs.h"

namespace platform::qt {
namespace {

// Ctrl+Q everywhere; themes that define no Quit key (the offscreen platform's) included.
bool IsQuitKey(const QKeyEvent& key) {
  return key.matches(QKeySequence::Quit) ||
         (key.key() == Qt::Key_Q && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
}

}  // namespace

void KeepNoSettings() {
  // /dev/null is a file, so no folder can be made under it, even by root: QSettings'
  // writability check fails before it creates a folder, a lock file or the file itself.
  static const QString kNowhere = QStringLiteral("/dev/null");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, kNowhere);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  KeepNoSettings();
  // Qt appends the display name to every window title when it is set, so the title is
  // kept apart (Title()) and the display name is left alone.
  setApplicationName(Title());
}

Application::~Application() = default;

QString Application::Title() { return ApplicationTitle(); }

QString ApplicationTitle() {
  const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  const QString name = QFileInfo(path).completeBaseName();
  return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

bool Application::notify(QObject* receiver, QEvent* event) {
  if (event->type() == QEvent::KeyPress && IsQuitKey(*static_cast<QKeyEvent*>(event))) {
    closeAllWindows();
    return true;
  }
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

void ShowCurrentException() {
  QString text;
  try {
    throw;
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("An unknown error occurred.");
  }
  ShowErrorBox(text);
}

}  // namespace platform::qt
