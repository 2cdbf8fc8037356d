// The one table of menu commands that the form's wiring and warpkit-cli share.
#include "workbench/core/workbench.h"

namespace workbench {

// Callers get a bare pointer with no count, so they walk the rows until one has a null cli_name.
// The command line finds a command by exact match on that name and calls its handler on a
// Workbench; its help prints the rows in table order.
const CommandInfo* Commands() {
  // Static storage keeps the rows alive after the return, so a parsed step can hold a pointer to
  // its row until it runs. The all-null row must stay last, or the walks would run past the array.
  // For rotate=30 the caller cuts off "=30" before the lookup, so the row holds plain "rotate".
  static constexpr CommandInfo kCommands[] = {
      {"method1", "method1", &Workbench::method1Click, "quarter turn clockwise by method one (timed)"},
      {"method2", "method2", &Workbench::method2Click, "quarter turn counter-clockwise by method two"},
      {"method3", "method3", &Workbench::method3Click, "quarter turn clockwise by method three"},
      {"rotate", "Rotateangle", &Workbench::RotateangleClick,
       "turn by the degrees typed into the input box: rotate=TEXT (default 90)"},
      {"shrink", "ZoomIn", &Workbench::ZoomInClick, "zoom by 0.9 from the picture as opened"},
      {"enlarge", "ZoomOut", &Workbench::ZoomOutClick, "zoom by 1.1 from the picture as opened"},
      {"twist", "twist", &Workbench::twistClick, "swirl about the centre"},
      {"wave", "Wrap", &Workbench::WrapClick, "sine-wave ripple"},
      {"mirror-h", "N8", &Workbench::N8Click, "horizontal mirror"},
      {"mirror-v", "N9", &Workbench::N9Click, "vertical mirror"},
      {"mirror-sym", "N10", &Workbench::N10Click, "symmetric mirror"},
      {"tilt", "Tilt", &Workbench::TiltClick, "far view on a 600-pixel black ground"},
      {"translate", "N14", &Workbench::N14Click, "move by (30, 40)"},
      {"crop", "cut", &Workbench::cutClick, "cut to (40, 40)-(250, 150)"},
      {"restore", "N3", &Workbench::N3Click, "back to the picture as opened"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  return kCommands;
}

}  // namespace workbench
