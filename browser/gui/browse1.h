#pragma once
/// The browse form: drive, folder, filter and file controls, the thumbnail grid, the
/// progress gauge and the message line.
///
/// A thin adapter over `Browser`: it passes the controls' events to the core's handlers
/// and draws the core's state through its hooks. Controls keep the names of the layout
/// (browse1.ui). The drive selector lists "/", the home folder and the mounted volumes
/// under /media, /mnt and /run/media/$USER; each drive remembers the folder last shown in
/// it. The message line `Panel4` runs under the thumbnail area, as wide as it, just above
/// the bottom strip.
#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "browser/core/browser.h"

class QFrame;
class QLabel;

namespace Ui {
class TBrowse;
}

namespace browser::gui {

class ThumbImage;
class TViewForm;

/// QString (UTF-8 inside) to the core's path strings and back.
std::string ToUtf8(const QString& s);
QString FromUtf8(const std::string& s);

class TBrowse : public QWidget {
  Q_OBJECT
 public:
  /// The folder list and the file list start in `start_folder` (the process's current
  /// folder in the program).
  explicit TBrowse(const std::string& start_folder, QWidget* parent = nullptr);
  ~TBrowse() override;

  /// The viewer the double-click opens (created after this form).
  void SetViewForm(TViewForm* view_form) { view_form_ = view_form; }
  TViewForm* ViewForm() const { return view_form_; }

  /// The program's state and rules; this form draws them.
  Browser& Core() { return core_; }
  const Browser& Core() const { return core_; }

  // Handlers bound to the layout's controls.
  void DriveComboBox1Change();
  void DriveComboBox1DblClick();
  void FilterComboBox1Change();
  void BitBtn1Click();
  void SBMouseMove(QObject* sender);
  void SBDblClick(QObject* sender);

  /// The controls of the last build: slot i holds the thumbnail of the (i+1)-th file.
  std::vector<ThumbImage*> ThumbImages;
  std::vector<QFrame*> ThumbFrames;
  std::vector<QLabel*> ThumbCaptions;

  /// The file list (`FileListBox1`): its folder, mask and names.
  const FileList& FileListBox1() const { return core_.file_list; }
  /// Sets the file list's mask as the filter selector does (no rebuild).
  void SetFileListMask(const std::string& mask);
  /// The folder the folder list shows (`DirectoryListBox1.Directory`).
  const std::string& DirectoryListBox1Directory() const { return core_.Directory(); }
  /// Moves the folder list to `folder`, as a double-click on one of its lines does (no
  /// rebuild; the drive selector stays as it is).
  void ChangeDirectory(const std::string& folder);
  /// The drive selector's roots.
  const std::vector<std::string>& Drives() const { return core_.Drives(); }

  /// The layout's controls, for the viewer and for tests.
  Ui::TBrowse& ui() { return *ui_; }

 private:
  void ReleaseGrid();
  void CreateThumbnail(int slot);
  void PlaceThumbnail(int slot);
  void ShowGauge();
  void ShowMessageLine();
  void ShowViewerPicture();
  void ShowFolderList();
  void ShowFileList();
  void FitScrollContent();
  void RepaintDuringBuild(bool at_once);
  void EndBuild();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  std::unique_ptr<Ui::TBrowse> ui_;
  Browser core_;
  TViewForm* view_form_ = nullptr;
  QElapsedTimer repainted_;  // the last repaint during a build; invalid at a build's start
};

}  // namespace browser::gui
