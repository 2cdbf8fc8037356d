// The one table of menu commands that the form's wiring and warpkit-cli share.
#include "workbench/core/workbench.h"

namespace workbench {

const CommandInfo* Commands() {
  static constexpr CommandInfo kCommands[] = {
      {"method1", "method1", &Workbench::method1Click}, {"method2", "method2", &Workbench::method2Click},
      {"method3", "method3", &Workbench::method3Click}, {"rotate", "Rotateangle", &Workbench::RotateangleClick},
      {"shrink", "ZoomIn", &Workbench::ZoomInClick},    {"enlarge", "ZoomOut", &Workbench::ZoomOutClick},
      {"twist", "twist", &Workbench::twistClick},       {"wave", "Wrap", &Workbench::WrapClick},
      {"mirror-h", "N8", &Workbench::N8Click},          {"mirror-v", "N9", &Workbench::N9Click},
      {"mirror-sym", "N10", &Workbench::N10Click},      {"tilt", "Tilt", &Workbench::TiltClick},
      {"translate", "N14", &Workbench::N14Click},       {"crop", "cut", &Workbench::cutClick},
      {"restore", "N3", &Workbench::N3Click},           {nullptr, nullptr, nullptr},
  };
  return kCommands;
}

}  // namespace workbench
