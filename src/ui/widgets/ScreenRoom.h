#pragma once

#include <QSize>

class QWidget;

// The room a window has on its screen: the screen's available area less the window manager's
// frame, and, for a window-modal sheet, no more than the window it is shown on. Sheets and
// dialogs keep within it so that a small screen never puts their buttons out of reach.
namespace ScreenRoom {

// The largest size of `window`'s own area (inside its frame).
QSize of(const QWidget *window);

// Bounds `window`'s size by its room, shrinking it now where it is larger, and keeps it inside
// its screen's available area whenever it is shown or resized.
void bound(QWidget *window);

// Moves `window`, if shown, so that its frame lies inside its screen's available area.
void keepInside(QWidget *window);

} // namespace ScreenRoom
