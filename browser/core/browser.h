#pragma once
/// Thumbrack's program state and every handler as a function of it, without a window. The
/// forms (gui/) and thumbrack-cli (cli/) are thin adapters over this class.
///
/// State: the folder list's folder (`directory`), the file list (`file_list`: folder, mask,
/// names as last read), the thumbnails of the last build (slot i for the (i+1)-th name),
/// `CurrentIndex`, the gauge, the message line and the viewer's picture. The window draws
/// them; what the core needs of the window (new controls, repaints, showing and hiding the
/// forms) goes out through `Hooks`. A sender of a mouse event is the slot of the thumbnail
/// image it happened on, or `kBareBox` for the scroll box itself (and anything else that is
/// not a thumbnail image: a frame's border, a caption strip). Only a placed thumbnail's
/// image answers the mouse: the image of a file that failed to load has no handlers.
///
/// Errors are the platform's (file, unknown extension, invalid graphic, JPEG, conversion,
/// list index): a handler stops where one is raised and the state stays as it left it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser/core/file_list.h"
#include "browser/core/grid_layout.h"
#include "platform/bitmap.h"
#include "platform/picture.h"

namespace browser {

// The colours the handlers give the gauge and the message line ($00BBGGRR).
inline constexpr platform::TColor clGray = 0x808080;
inline constexpr platform::TColor clRed = 0x0000FF;
inline constexpr platform::TColor clBlue = 0xFF0000;
/// A frame's colour, which shows through the transparent parts of a thumbnail.
inline constexpr platform::TColor clBtnFace = 0xF0F0F0;

/// The sender of a mouse event that is no thumbnail image.
inline constexpr int kBareBox = -1;

/// One entry of the filter selector.
struct FilterEntry {
  const char* name;
  const char* mask;
};
/// The filter selector's five entries, the first one selected at start: "All Image File"
/// (*.bmp;*.jpg;*.jpeg;*.ico), "Jpg File", "Jpeg File", "Ico File", "Bmp File".
std::span<const FilterEntry> Filters();

/// A progress gauge: MaxValue and Progress, with the percentage shown.
struct Gauge {
  int max_value = 100;
  int progress = 0;
  std::optional<platform::TColor> fore_color, back_color;  ///< nullopt: the layout's
  /// Lowering the maximum below the progress lowers the progress with it.
  void SetMaxValue(int value);
  /// Clamped to [0, MaxValue].
  void SetProgress(int value);
  /// Progress / MaxValue in whole percent (truncated); 0 when MaxValue is 0.
  int PercentDone() const;
};

/// The message line: its text, font colour and size, and background.
struct Message {
  std::string text = "Panel4";
  std::optional<platform::TColor> font_color, background;  ///< nullopt: the layout's
  int point_size = 0;                                      ///< 0: the layout's
};

/// One slot of the thumbnail arrays. A slot is created at the origin, empty, before its
/// file is loaded; loading and placing it fills the rest. A build that stops at a file
/// leaves that file's slot as created.
struct Thumbnail {
  bool placed = false;
  FramePosition frame;  ///< the frame's position in the scroll box's content
  std::string caption;  ///< "WxH" of the picture as loaded; empty until placed
  int width = 0, height = 0;
  /// The image as the grid draws it (98 × 98, pf24bit; see DrawThumbnail); empty until
  /// placed.
  platform::TBitmap picture;
};

struct Hooks {
  /// The thumbnails of the last build are about to be released: drop their controls.
  std::function<void()> grid_released;
  /// The file list was pointed at a folder (and may have been read again).
  std::function<void()> file_list_changed;
  /// Slot `slot` was created (empty, at the origin).
  std::function<void(int slot)> thumbnail_created;
  /// Slot `slot` was loaded and placed.
  std::function<void(int slot)> thumbnail_placed;
  /// The gauge changed; the window repaints it at once.
  std::function<void()> gauge_changed;
  std::function<void()> message_changed;
  /// The viewer's picture changed.
  std::function<void()> viewer_picture_changed;
  /// The forms: hide the browse form, show the viewer modally (returns when it closes),
  /// show the browse form again.
  std::function<void()> hide_browse;
  std::function<void()> show_viewer_modal;
  std::function<void()> show_browse;
};

class Browser {
 public:
  /// The folder list and the file list (mask "*.*") start in `start_folder`; the drive
  /// selector offers `drives` (see DriveRoots) and starts on the one holding the folder.
  explicit Browser(const std::string& start_folder, std::vector<std::string> drives = {"/"});

  // ---- State ------------------------------------------------------------------------
  FileList file_list;                 ///< FileListBox1
  std::vector<Thumbnail> thumbnails;  ///< the thumbnail arrays of the last build
  int CurrentIndex = 0;               ///< 1-based; 0: no picture yet
  Gauge gauge;                        ///< Gauge1
  Message message;                    ///< Panel4
  platform::TPicture viewer_picture;  ///< ViewForm's Image1.Picture
  Hooks hooks;

  /// The folder the folder list shows (DirectoryListBox1.Directory).
  const std::string& Directory() const { return directory_; }
  /// Moves the folder list to `folder` (no rebuild; the file list keeps its names).
  void ChangeDirectory(const std::string& folder);
  const std::vector<std::string>& Drives() const { return drives_; }
  /// The drive the selector shows (an index into Drives()).
  int Drive() const { return drive_; }
  /// The path of picture `index` (1-based): the folder list's folder, "/", then name
  /// index − 1 of the file list. Outside the list: the platform's list index error.
  std::string PicturePath(int index) const;
  /// The slot a thumbnail image of the last build stands for, given its slot number, or
  /// nullptr (kBareBox, a slot the build did not reach).
  const Thumbnail* Slot(int slot) const;

  // ---- Handlers -----------------------------------------------------------------------
  /// Chooses drive `index`: the folder list moves to the folder last shown on that drive
  /// (its root when that folder is gone). No rebuild.
  void DriveComboBox1Change(int index);
  void DriveComboBox1DblClick() { BuildThumbnailGrid(); }
  /// Sets the file list's mask to filter `index`'s, then builds.
  void FilterComboBox1Change(int index);
  /// The mouse moved over `sender`: a thumbnail image of the list names its file.
  void SBMouseMove(int sender);
  /// A double-click on `sender`: a thumbnail image opens picture CurrentIndex in the
  /// viewer (no bitmap copy; an icon shows as it is); the bare box does nothing.
  void SBDblClick(int sender);
  /// The viewer's key: "+" the next file, "-" the previous one, nothing at the ends.
  void FormKeyPress(char key);
  /// The viewer closed: the browse form is shown again.
  void FormClose();

  /// Rebuilds the whole grid for the folder list's folder with the file list's mask: the
  /// previous thumbnails released, the list pointed at the folder, then one thumbnail per
  /// name in list order, loaded on several threads and placed here in order. The first
  /// file that fails stops the build with its error: the thumbnails before it complete,
  /// its own slot empty at the origin, the gauge at its number, the message line as it
  /// was. At the end the message line reads 一共有N张图片.
  void BuildThumbnailGrid();

 private:
  void ReleaseGrid();
  void ShowStep();
  void Notify(const std::function<void()>& hook) const {
    if (hook) hook();
  }

  std::string directory_;
  std::vector<std::string> drives_;
  std::map<std::string, std::string> drive_folders_;  // the folder last shown on each drive
  int drive_ = 0;
};

/// The thumbnail as the grid draws it: `reduced` (at most 98 × 98, see LoadThumbnail)
/// stretched to 98 × 98 without keeping its aspect, each target pixel taking the source
/// pixel under its centre, over the frame's colour where it is transparent. An empty
/// picture shows the frame's colour alone.
platform::TBitmap DrawThumbnail(const platform::Raster& reduced);

}  // namespace browser
