#include "platform/qt/application.h"

#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QPainter>
#include <QProxyStyle>
#include <QSettings>
#include <QStyleOption>
#include <QTranslator>
#include <QWidget>
#include <exception>
#include <memory>

#include "platform/qt/dialogs.h"

namespace platform::qt {
namespace {

// Ctrl+Q everywhere; themes that define no Quit key (the offscreen platform's) included.
bool IsQuitKey(const QKeyEvent& key) {
  return key.matches(QKeySequence::Quit) ||
         (key.key() == Qt::Key_Q && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
}

// Marks each window as it is shown as one whose focus the keyboard moved.
class KeyboardFocusMarker : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow()) widget->setAttribute(Qt::WA_KeyboardFocusChange);
    }
    return false;
  }
};

// The style with a dotted focus rectangle inside a push button that has the focus. The
// style (Fusion) marks a focused button with the outline it also gives a dialog's default
// button, so the default button (the input box's OK) looked the same with the focus and
// without it.
class FocusRectStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !button || !(button->state & State_HasFocus) ||
        !(button->state & State_KeyboardFocusChange))
      return;
    painter->save();
    painter->setPen(QPen(button->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(subElementRect(SE_PushButtonFocusRect, button, widget).adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

}  // namespace

bool InstallQtTranslations(const QLocale& locale, const QString& folder) {
  static QTranslator* installed = nullptr;
  if (installed) return true;
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), from) ||
      !QCoreApplication::installTranslator(translator.get()))
    return false;
  installed = translator.release();  // the application owns it
  return true;
}

void ShowKeyboardFocus() {
  static bool done = false;
  if (done || !QCoreApplication::instance()) return;
  done = true;
  // A new instance of the style in use as the base (the application deletes the old one).
  QApplication::setStyle(new FocusRectStyle(QApplication::style()->name()));
  QCoreApplication::instance()->installEventFilter(new KeyboardFocusMarker(QCoreApplication::instance()));
  // Windows shown before the filter came.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) window->setAttribute(Qt::WA_KeyboardFocusChange);
}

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
  InstallQtTranslations(QLocale());
  ShowKeyboardFocus();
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
