#include "browser/gui/viewform1.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "browser/gui/browse1.h"
#include "platform/qt/application.h"
#include "platform/qt/timage.h"
#include "platform/qt/window_geometry.h"
#include "ui_viewform1.h"

namespace browser::gui {

TViewForm::TViewForm(TBrowse& browse, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TViewForm>()), browse_(browse) {
  ui_->setupUi(this);
  platform::qt::KeepOuterGeometry(this, QRect(233, 130, 696, 480));
  browse_.SetViewForm(this);
}

TViewForm::~TViewForm() {
  if (browse_.ViewForm() == this) browse_.SetViewForm(nullptr);
}

platform::qt::TImage* TViewForm::Image1() const { return ui_->Image1; }

void TViewForm::ShowModal() { exec(); }

void TViewForm::FormKeyPress(QChar key) {
  // Stepping is the core's; its hook puts each picture it loads into Image1.
  if (key.unicode() < 0x80) browse_.Core().FormKeyPress(char(key.unicode()));
}

void TViewForm::FormClose() { browse_.Core().FormClose(); }

void TViewForm::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (text.size() == 1) {
    platform::qt::RunGuarded([&] { FormKeyPress(text.front()); });
    return;
  }
  // Not QDialog's: Esc and Enter do not close this form.
  QWidget::keyPressEvent(event);
}

void TViewForm::closeEvent(QCloseEvent* event) {
  platform::qt::RunGuarded([&] { FormClose(); });
  QDialog::closeEvent(event);
}

void TViewForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Image1()->SetBounds(0, 0, width(), height());  // aligned to the whole client area
}

}  // namespace browser::gui
