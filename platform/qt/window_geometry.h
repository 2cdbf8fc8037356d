#pragma once
/// Outer window geometry. The programs' windows are laid out by their outer size, frame
/// included (a form 696 × 482 is 696 × 482 on screen with its title bar and borders), and
/// by the position of the frame's top-left corner.
#include <QRect>
#include <QWidget>

namespace platform::qt {

/// Gives the top-level `window` the outer geometry `outer` and keeps to it once the window
/// manager's frame is known: the window starts at `outer`'s size and place; when it is
/// shown and a frame appears, it shrinks by the frame, once, and its frame moves to
/// `outer.topLeft()`. Without a frame (no window manager, or a frameless window) the window
/// itself is `outer`. A window resized before its frame was known keeps its size. The
/// helper is a child of `window` and lives as long as it.
void KeepOuterGeometry(QWidget* window, const QRect& outer);

}  // namespace platform::qt
