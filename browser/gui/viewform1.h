#pragma once
/// The viewer form: the picture at natural size from the top-left corner of the client
/// area, cut off where it does not fit; "+" and "-" step through the browse form's list
/// (the core's FormKeyPress, which keeps CurrentIndex).
#include <QDialog>
#include <memory>

namespace Ui {
class TViewForm;
}
namespace platform::qt {
class TImage;
}

namespace browser::gui {

class TBrowse;

class TViewForm : public QDialog {
  Q_OBJECT
 public:
  /// Created hidden, after the browse form it steps through.
  explicit TViewForm(TBrowse& browse, QWidget* parent = nullptr);
  ~TViewForm() override;

  /// Shows the form modally; returns when it closes.
  void ShowModal();

  // Handlers.
  void FormKeyPress(QChar key);
  void FormClose();

  platform::qt::TImage* Image1() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<Ui::TViewForm> ui_;
  TBrowse& browse_;
};

}  // namespace browser::gui
