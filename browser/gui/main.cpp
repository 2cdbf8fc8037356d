// Thumbrack: shows the pictures of a folder as a grid of captioned thumbnails.
#include <filesystem>
#include <system_error>

#include "browser/gui/browse1.h"
#include "browser/gui/viewform1.h"
#include "platform/process.h"
#include "platform/qt/application.h"

int main(int argc, char** argv) {
  platform::InitProcess();
  platform::qt::Application app(argc, argv);
  std::error_code ec;
  const std::filesystem::path start = std::filesystem::current_path(ec);
  browser::gui::TBrowse browse(ec ? std::string("/") : start.string());
  browser::gui::TViewForm view_form(browse);
  browse.show();
  return app.exec();
}
