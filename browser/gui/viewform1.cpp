#include "browser/gui/viewform1.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <filesystem>

#include "browser/gui/browse1.h"
#include "platform/picture.h"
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
  const int count = int(browse_.FileListBox1().Items().size());
  if (key == QLatin1Char('+')) {
    if (browse_.CurrentIndex < count) {
      ++browse_.CurrentIndex;
      ShowStep();
    }
  } else if (key == QLatin1Char('-')) {
    if (browse_.CurrentIndex > 1) {
      --browse_.CurrentIndex;
      ShowStep();
    }
  }
}

void TViewForm::ShowStep() {
  platform::TPicture picture;
  picture.LoadFromFile(std::filesystem::path(browse_.PicturePath(browse_.CurrentIndex)));
  Image1()->SetPicture(std::move(picture));
  // Then the picture becomes a bitmap: a JPEG is decoded into it, an icon or a metafile
  // raises the conversion error and stays shown as it is.
  const platform::TGraphic* loaded = Image1()->Picture().Graphic();
  const platform::TBitmap copy = loaded ? platform::GraphicToBitmap(*loaded) : platform::TBitmap();
  Image1()->SetBitmap(copy);
}

void TViewForm::FormClose() { browse_.show(); }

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
