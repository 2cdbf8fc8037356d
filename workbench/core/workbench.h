#pragma once
/// The workbench's program state and every menu command as a function of it, without a
/// window. The form (gui/) and warpkit-cli (cli/) are thin adapters over this class.
///
/// Picture and control: `picture` is what `Image1` holds; `image1` is the control's
/// placement in the form's client area. The control has AutoSize and Stretch on: it takes
/// the size of a non-empty picture (keeping its top-left corner) and keeps its last size
/// for an empty one. Call `PictureChanged()` after changing `picture` to apply that rule.
///
/// What a command needs from a person or the window comes in through `Hooks` (message box,
/// input box, busy cursor, message processing) or as a parameter (dialog answers); the
/// window's outer size lives in `form_width`/`form_height` and is set by the adapter.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/bitmap.h"
#include "platform/picture.h"

namespace workbench {

/// Placement of `Image1` in the form's client area (may be negative).
struct ControlRect {
  int left = 256;
  int top = 72;
  int width = 313;
  int height = 257;
};

/// What the open dialog answered: confirmed with a file, or cancelled.
struct OpenAnswer {
  bool confirmed = false;
  std::filesystem::path file;
};

/// The person and the window, as the commands see them. Defaults do nothing (and the
/// input box answers with its default text), which is what a headless run wants.
struct Hooks {
  std::function<void(const std::string& text)> show_message;
  /// Returns the typed text; Cancel returns `default_text`.
  std::function<std::string(const std::string& title, const std::string& prompt, const std::string& default_text)>
      input_box;
  /// true: hourglass on; false: back to the default cursor.
  std::function<void(bool busy)> busy_cursor;
  /// Lets pending window messages run (repaint, other commands).
  std::function<void()> process_messages;
  /// The form switched to double-buffered painting.
  std::function<void()> double_buffered;
};

/// Form1's outer size as designed (frame, caption and menu included), which the open
/// command centres the picture in; unit1.ui holds the same figures.
inline constexpr int kFormWidth = 696;
inline constexpr int kFormHeight = 482;

class Workbench {
 public:
  /// The form as created: runs `FormCreate`, so `image1` starts 0 × 0 at (256, 72).
  Workbench();

  // ---- State ------------------------------------------------------------------------
  platform::TPicture picture;      ///< Image1.Picture
  platform::TBitmap LoadedBitmap;  ///< the picture as it stood after the last open
  ControlRect image1;              ///< Image1's placement and size
  int form_width = kFormWidth;     ///< Form1.Width (outer, with frame)
  int form_height = kFormHeight;   ///< Form1.Height (outer, with frame, caption, menu)
  std::string caption = "Form1";   ///< Form1.Caption
  std::string status_text;         ///< StatusBar1.SimpleText
  std::uint32_t StartTick = 0;
  std::uint32_t StopTick = 0;
  bool DoubleBuffered = false;
  Hooks hooks;

  /// AutoSize: a non-empty picture gives `image1` its size; an empty one keeps the last.
  void PictureChanged();
  /// The picture's size as the picture reports it: 0 × 0 whenever it is empty (a bitmap
  /// of 0 × 45 counts as 0 × 0).
  int PictureWidth() const;
  int PictureHeight() const;
  /// Centres `image1` on the outer size with integer halves (toward zero).
  void CentreImage();

  // ---- Commands (menu handlers) ------------------------------------------------------
  void FormCreate();
  void N19Click(const OpenAnswer& answer);  ///< open
  /// Save. `file` is the dialog's answer (nullopt = cancelled); ".bmp" is always appended.
  void N20Click(const std::optional<std::filesystem::path>& file);
  void N3Click();  ///< restore
  void method1Click();
  void method2Click();
  void method3Click();
  void RotateangleClick();
  void ZoomInClick();   ///< "缩小": factor 0.9
  void ZoomOutClick();  ///< "放大": factor 1.1
  void twistClick();
  void WrapClick();
  void N8Click();   ///< horizontal mirror
  void N9Click();   ///< vertical mirror
  void N10Click();  ///< symmetric mirror
  void TiltClick();
  void N14Click();  ///< translation
  void cutClick();  ///< crop

  // ---- Workers ------------------------------------------------------------------------
  void TurnByScanLines(platform::TBitmap& bmp);
  void TurnByDIBits(platform::TBitmap& bmp);
  void RotateByAngle(const platform::TBitmap& source, platform::TBitmap& target, long double angle);
  void ZoomFromLoaded(long double factor_x, long double factor_y);
  void MirrorSideBySide(platform::TBitmap& bmp);
  void TwistBitmap(const platform::TBitmap& source, platform::TBitmap& target, int k);
  void WaveBitmap(int a, int b, int m);
  void TiltBitmap(const platform::TBitmap& source, platform::TBitmap& target, int top_width, int bottom_width);

  /// "请加载图片" through the message hook.
  void AskForPicture();
};

/// The message a command shows when it needs a picture and finds none.
inline constexpr const char* kLoadPictureMessage = "请加载图片";

/// float arctangent angle of (X, Y) used by the twist; X and Y not both 0.
float PolarAngle(float x, float y);

/// One row per menu command: its warpkit-cli name, the menu item's object name, the
/// handler and a line of help. Open, save and rotation take answers and are wired separately by adapters;
/// rotation appears here with the input box's answer coming through the hooks.
struct CommandInfo {
  const char* cli_name;
  const char* menu_name;
  void (Workbench::*handler)();
  const char* help;  ///< one line for warpkit-cli's help
};
/// The table; ends with an entry whose cli_name is nullptr.
const CommandInfo* Commands();

}  // namespace workbench
