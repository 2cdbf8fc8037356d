// Warpkit: the geometric transform workbench.
#include "platform/process.h"
#include "platform/qt/application.h"
#include "workbench/gui/unit1.h"

// The Application must exist before the form, because Qt allows no widget without one; exec()
// returns the exit code.
int main(int argc, char** argv) {
  platform::InitProcess();
  platform::qt::Application app(argc, argv);
  workbench::gui::TForm1 form;
  form.show();
  return app.exec();
}
