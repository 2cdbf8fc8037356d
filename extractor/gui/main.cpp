// Nailgrab: shows the JPEG preview stored in the APP13 segment of "打开.jpg".
#include "extractor/gui/unit1.h"
#include "platform/process.h"
#include "platform/qt/application.h"

int main(int argc, char** argv) {
  platform::InitProcess();
  platform::qt::Application app(argc, argv);
  extractor::gui::TForm1 form;
  form.show();
  return app.exec();
}
