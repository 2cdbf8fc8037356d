#pragma once
/// The modal boxes the programs show — message box, error box, input box — the
/// application-wide busy cursor, and the seam through which tests answer every dialog
/// without a person.
///
/// All boxes are captioned with the application's title (the program's file name without
/// extension) unless a caption is given, and run their own modal loop until closed.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace platform::qt {

enum class MessageKind { Message, Error };

/// While a seam is installed (`ScopedDialogSeam`) no dialog is shown: the seam's functions
/// answer in its place, and every message and error box is recorded in `messages`.
/// A function left empty answers "cancelled".
struct DialogSeam {
  /// The open dialog: caption, filter in the dialog's own form ("*.bmp (*.bmp)").
  /// nullopt = cancelled; otherwise the chosen file's full path.
  std::function<std::optional<QString>(const QString& caption, const QString& filter)> open_file_name;
  /// The save dialog, same convention.
  std::function<std::optional<QString>(const QString& caption, const QString& filter)> save_file_name;
  /// The input box: the text as typed (nullopt = Cancel). The box's 255-character limit
  /// is applied to the answer, as the edit field would.
  std::function<std::optional<QString>(const QString& title, const QString& prompt, const QString& default_text)>
      input_box;

  struct Shown {
    MessageKind kind;
    QString caption;
    QString text;
  };
  std::vector<Shown> messages;
};

/// The installed seam, or nullptr when dialogs are real.
DialogSeam* ActiveDialogSeam();

/// Installs `seam` for its lifetime (and restores the previous one after).
class ScopedDialogSeam {
 public:
  explicit ScopedDialogSeam(DialogSeam& seam);
  ~ScopedDialogSeam();
  ScopedDialogSeam(const ScopedDialogSeam&) = delete;
  ScopedDialogSeam& operator=(const ScopedDialogSeam&) = delete;

 private:
  DialogSeam* previous_;
};

/// The widget boxes are centred on: the active modal or active window, else the
/// program's first visible window, else none.
QWidget* DialogParent();

/// The least width of a box captioned `caption`: the caption in a bold title font and
/// room for a window manager's title-bar buttons beside it.
int MinimumWidthForCaption(const QString& caption);

/// Modal message box with one OK button, no icon, captioned with the title, centred on
/// `DialogParent()` and at least `MinimumWidthForCaption` wide.
void ShowMessage(const QString& text);

/// The standard error box: a critical box with one OK button, captioned with the title,
/// showing `text` (an error's message); placed and sized as the message box.
void ShowErrorBox(const QString& text);

/// Modal input box: `title` as caption, `prompt` above an edit field that holds
/// `default_text` selected and takes at most 255 characters; OK and Cancel. Returns the
/// text on OK, `default_text` on Cancel (or when the box is closed).
QString InputBox(const QString& title, const QString& prompt, const QString& default_text);

/// The edit field's limit.
inline constexpr int kInputBoxMaxLength = 255;

/// Application-wide hourglass for its lifetime. Nests.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace platform::qt
