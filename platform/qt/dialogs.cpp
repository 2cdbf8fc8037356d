#include "platform/qt/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "platform/qt/application.h"

namespace platform::qt {
namespace {

DialogSeam* g_seam = nullptr;

void ShowBox(QMessageBox::Icon icon, MessageKind kind, const QString& text) {
  const QString caption = ApplicationTitle();
  if (DialogSeam* seam = ActiveDialogSeam()) {
    seam->messages.push_back({kind, caption, text});
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, DialogParent());
  box.exec();
}

}  // namespace

DialogSeam* ActiveDialogSeam() { return g_seam; }

ScopedDialogSeam::ScopedDialogSeam(DialogSeam& seam) : previous_(g_seam) { g_seam = &seam; }
ScopedDialogSeam::~ScopedDialogSeam() { g_seam = previous_; }

QWidget* DialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  return QApplication::activeWindow();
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
  box.setMinimumWidth(300);
  edit->setFocus();
  return box.exec() == QDialog::Accepted ? edit->text() : default_text;
}

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace platform::qt
