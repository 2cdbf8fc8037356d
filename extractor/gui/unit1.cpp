/*
 * Shows the preview when the button is pressed. The constructor takes the widgets from the
 * generated form, and the click handler reads the file anew, asking only for what fits Image1.
 */
#include "extractor/gui/unit1.h"

#include <QPushButton>
#include <optional>
#include <utility>

#include "extractor/core/embedded_preview.h"
#include "platform/qt/application.h"
#include "platform/qt/timage.h"
#include "platform/qt/window_geometry.h"
#include "ui_unit1.h"

namespace extractor::gui {

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
  platform::qt::KeepOuterGeometry(this, QRect(192, 138, 696, 480));
  Image1 = ui_->Image1;
  Button1 = ui_->Button1;
  Image1->SetAutoSize(false);
  Image1->SetStretch(false);
  Image1->SetCenter(false);
  connect(Button1, &QPushButton::clicked, this, platform::qt::Guarded([this] { Button1Click(); }));
}

// Defined here because std::unique_ptr can delete Ui::TForm1 only where ui_unit1.h has made it
// complete.
TForm1::~TForm1() = default;

void TForm1::Button1Click() {
  // Image1 shows the preview unscaled from its top-left corner, cut off at its own size.
  std::optional<platform::TBitmap> preview = extractor::ExtractVisiblePreview(
      std::filesystem::path(extractor::kPreviewFileName), Image1->width(), Image1->height());
  if (preview) {
    Image1->SetBitmap(std::move(*preview));
  } else {
    // Without a preview, a picture from an earlier click must not stay.
    Image1->Clear();
  }
}

}  // namespace extractor::gui
