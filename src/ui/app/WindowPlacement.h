#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where a main window opens: at its preferred size where the screen has room for it and its
// frame, smaller down to its minimum where it has not, centred in the screen's available area.
// A window that cannot fit at its minimum keeps its frame's top left corner (the title bar and
// the menus) inside the area.
namespace WindowPlacement {

// The client geometry (without the frame) in the available area.
QRect fit(QSize preferred, QSize minimum, const QRect &available, const QMargins &frame);

// Places the hidden top-level `window` on its screen. Before the window is first shown the
// frame that the desktop adds is not known yet: a usual one is assumed.
void place(QWidget *window, QSize preferred);

// Places the window again once its frame is known (call it before the user could move it).
// Returns whether it moved or resized the window.
bool refit(QWidget *window, QSize preferred);

} // namespace WindowPlacement
