#pragma once

#include <QSize>

class QWidget;

// The room a window has on its screen: the screen's available area less the window manager's
// frame, and, for a window-modal sheet, no more than the window it is shown on. Sheets and
// dialogs keep within it so that a small screen never puts their buttons out of reach.
namespace ScreenRoom {

// The largest size of `window`'s own area (inside its frame).
QSize of(const QWidget *window);

// Bounds `window`'s size by its room, shrinking it now where it is larger, places it over the
// window it is shown on as it is shown (placeOver()) and keeps it inside its screen's available
// area as it is resized.
void bound(QWidget *window);

// Places `window`, as it is being shown, centred over the window it is shown on (or on its
// screen) with its frame inside the screen's available area. Until the window manager has
// framed it, its frame is taken to be as wide as that of the window it is shown on: Qt, which
// takes it as none until then, would put a dialog's title bar above a window placed at the
// top of the screen.
void placeOver(QWidget *window);

// Moves `window`, if shown, so that its frame lies inside its screen's available area.
void keepInside(QWidget *window);

} // namespace ScreenRoom
