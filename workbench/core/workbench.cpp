// The program state of the workbench: start-up, open, save, restore, and the placement
// rules of Image1 that every command shares.
#include "workbench/core/workbench.h"

#include <utility>

#include "platform/bitmap.h"

namespace workbench {

Workbench::Workbench() { FormCreate(); }

void Workbench::FormCreate() {
  // AutoSize applies at once: the control takes the picture's size, which is 0 × 0 at
  // start-up, and keeps its stored top-left corner.
  image1.width = PictureWidth();
  image1.height = PictureHeight();
  LoadedBitmap = platform::TBitmap();
}

int Workbench::PictureWidth() const { return picture.Empty() ? 0 : picture.Width(); }
int Workbench::PictureHeight() const { return picture.Empty() ? 0 : picture.Height(); }

void Workbench::PictureChanged() {
  if (picture.Empty()) return;  // AutoSize keeps the last size for an empty picture
  image1.width = picture.Width();
  image1.height = picture.Height();
}

void Workbench::CentreImage() {
  // Integer halves toward zero, on the window's outer size.
  image1.left = form_width / 2 - PictureWidth() / 2;
  image1.top = form_height / 2 - PictureHeight() / 2;
}

void Workbench::AskForPicture() {
  if (hooks.show_message) hooks.show_message(kLoadPictureMessage);
}

void Workbench::N19Click(const OpenAnswer& answer) {
  if (answer.confirmed) {
    // Read into a bitmap of our own first, so that a refused file leaves the picture,
    // LoadedBitmap and the placement as they were.
    platform::TBitmap loaded;
    loaded.LoadFromFile(answer.file);
    picture.Bitmap() = std::move(loaded);
    PictureChanged();
  }
  // Confirmed or not, the picture as it now stands becomes the one to restore.
  LoadedBitmap = picture.Bitmap();
  CentreImage();
}

void Workbench::N20Click(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  std::filesystem::path target = *file;
  target += ".bmp";  // always appended, whatever the name already ends with
  picture.Bitmap().SaveToFile(target);
}

void Workbench::N3Click() {
  picture.SetBitmap(LoadedBitmap);
  PictureChanged();
}

}  // namespace workbench
