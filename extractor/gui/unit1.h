#pragma once
/// Nailgrab's window: `Image1` shows the JPEG preview found in "打开.jpg", `Button1`
/// fetches it. A thin adapter over ExtractEmbeddedPreview; the layout comes from unit1.ui.
#include <QWidget>
#include <memory>

class QPushButton;

namespace platform::qt {
class TImage;
}

namespace Ui {
class TForm1;
}

namespace extractor::gui {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  /// Builds the form from its layout at (192, 138), 696 × 480, and binds Button1's click
  /// to Button1Click (an error it raises goes to the standard error box).
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  /// Reads "打开.jpg" from the current directory, afresh each time. A preview replaces
  /// what Image1 showed; no preview empties Image1. Errors (file cannot be opened, file
  /// too short, decoder error) are raised before Image1 is touched, so it keeps what it
  /// showed.
  void Button1Click();

  platform::qt::TImage* Image1 = nullptr;
  QPushButton* Button1 = nullptr;

 private:
  std::unique_ptr<Ui::TForm1> ui_;
};

}  // namespace extractor::gui
