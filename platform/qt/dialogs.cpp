#include "platform/qt/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/application.h"

namespace platform::qt {
namespace {

DialogSeam* g_seam = nullptr;

// Room beside the caption for a window manager's icon and buttons in the title bar.
constexpr int kTitleBarControls = 120;

// A message box at least as wide as its caption needs, centred on its parent window.
class CaptionedBox : public QMessageBox {
 public:
  CaptionedBox(Icon icon, const QString& caption, const QString& text, QWidget* parent)
      : QMessageBox(icon, caption, text, Ok, parent) {
    // The box sizes itself to its text and buttons when shown; a spacer under them keeps
    // it wide enough.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
      const QMargins margins = grid->contentsMargins();
      const int width = MinimumWidthForCaption(caption) - margins.left() - margins.right();
      grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                    grid->columnCount());
    }
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // the box takes its final size here
    // Qt placed the box by its size before that; place it again, before it is mapped.
    // Its frame is not known yet: take the parent's, drawn by the same window manager.
    const QWidget* parent = parentWidget() ? parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible()) return;
    // The client area is placed (setGeometry), not the frame (move): a window manager
    // may take a first position as either.
    const QRect outer = parent->frameGeometry();
    const QRect inner = parent->geometry();
    const QSize box = size() + outer.size() - inner.size();
    const QPoint corner(outer.x() + (outer.width() - box.width()) / 2, outer.y() + (outer.height() - box.height()) / 2);
    setGeometry(QRect(corner + (inner.topLeft() - outer.topLeft()), size()));
  }
};

void ShowBox(QMessageBox::Icon icon, MessageKind kind, const QString& text) {
  const QString caption = ApplicationTitle();
  if (DialogSeam* seam = ActiveDialogSeam()) {
    seam->messages.push_back({kind, caption, text});
    return;
  }
  CaptionedBox box(icon, caption, text, DialogParent());
  box.exec();
}

}  // namespace

DialogSeam* ActiveDialogSeam() { return g_seam; }

ScopedDialogSeam::ScopedDialogSeam(DialogSeam& seam) : previous_(g_seam) { g_seam = &seam; }
ScopedDialogSeam::~ScopedDialogSeam() { g_seam = previous_; }

QWidget* DialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  // No window has the focus (a build started from the keyboard of another program, a
  // window manager slow to activate): the program's own visible window.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog)) return w;
  }
  return nullptr;
}

int MinimumWidthForCaption(const QString& caption) {
  QFont title_font = QApplication::font("QMdiSubWindowTitleBar");
  title_font.setBold(true);  // what most window managers draw their captions in
  return QFontMetrics(title_font).horizontalAdvance(caption) + kTitleBarControls;
}

void ShowMessage(const QString& text) { ShowBox(QMessageBox::NoIcon, MessageKind::Message, text); }

void ShowErrorBox(const QString& text) { ShowBox(QMessageBox::Critical, MessageKind::Error, text); }

QString InputBox(const QString& title, const QString& prompt, const QString& default_text) {
  if (DialogSeam* seam = ActiveDialogSeam()) {
    const std::optional<QString> typed = seam->input_box ? seam->input_box(title, prompt, default_text) : std::nullopt;
    return typed ? typed->left(kInputBoxMaxLength) : default_text;
  }
  QDialog box(DialogParent());
  box.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&box);
  auto* label = new QLabel(prompt, &box);
  auto* edit = new QLineEdit(&box);
  edit->setMaxLength(kInputBoxMaxLength);
  edit->setText(default_text);
  edit->selectAll();
  label->setBuddy(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  box.setMinimumWidth(std::max(300, MinimumWidthForCaption(title)));
  edit->setFocus();
  return box.exec() == QDialog::Accepted ? edit->text() : default_text;
}

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace platform::qt
