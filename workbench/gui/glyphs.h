#pragma once
/// The two tool-button glyphs, drawn in code on a 16 × 16 grid (and at 32 × 32 for
/// scaled screens): an open folder and a diskette.
#include <QIcon>

namespace workbench::gui {

QIcon OpenFolderGlyph();
QIcon DisketteGlyph();

}  // namespace workbench::gui
