#pragma once
/// TForm1: Warpkit's main window, a thin adapter over workbench::Workbench.
///
/// The layout comes from unit1.ui (object names as the form always had them: MainMenu1,
/// N19 … cut, ToolBar1, ToolButton1/2, StatusBar1, Image1). Each command:
///   1. reads the window's outer size (frame included) into the core,
///   2. asks the dialogs the command needs (open, save) and passes their answers in,
///   3. runs the core's handler — message box, input box, hourglass and message processing
///      reach the window through the core's hooks,
///   4. draws the core's state: Image1 at the core's placement (client-area coordinates,
///      negative allowed, cut off by the client area) showing the picture stretched over
///      it, the caption, the status bar's simple text.
/// An error raised by a command is shown in the standard error box after the state as the
/// command left it has been drawn; the program goes on.
///
/// Re-entrancy: the rotation by any angle lets pending messages run once per column, so
/// another command chosen meanwhile runs inside it. The core works on its own copies, and
/// the form only redraws; the hourglass follows the last command that set it.
///
/// Window geometry: the outer size is 696 × 482 at (222, 197), frame included
/// (platform/qt/window_geometry.h).
#include <QMainWindow>
#include <memory>
#include <optional>

#include "platform/qt/dialogs.h"
#include "workbench/core/workbench.h"

namespace Ui {
class TForm1;
}
namespace platform::qt {
class TImage;
}

namespace workbench::gui {

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  /// The program state the window shows.
  Workbench& Core() { return core_; }
  platform::qt::TImage* Image1() const;

  // ---- Handlers ----------------------------------------------------------------------
  void N19Click();          ///< open (ToolButton1, Ctrl+O)
  void N20Click();          ///< save (ToolButton2, Ctrl+S)
  void ToolButton1Click();  ///< = N19Click
  void ToolButton2Click();  ///< = N20Click
  /// Runs one of the core's menu handlers as a command.
  void Run(void (Workbench::*handler)());

  /// The client area's origin (below the menu bar, the tool bar's top-left corner) in
  /// window coordinates: the origin of the core's Image1 placement.
  QPoint ClientOrigin() const;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  template <class Work>
  void Command(Work&& work);
  void ReadOuterSize();
  void ShowState();
  void PlaceImage1();
  void WireCommands();
  void InstallHooks();

  std::unique_ptr<Ui::TForm1> ui_;
  Workbench core_;
  std::optional<platform::qt::BusyCursor> busy_;  ///< Screen.Cursor = crHourGlass
  int depth_ = 0;                                 ///< commands running (nested ones included)
};

}  // namespace workbench::gui
