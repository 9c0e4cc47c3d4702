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

// The least size of a window's content on a screen whose available area is `available`:
// `wanted` where the area holds it with the `frame` and the `above` pixels of bars over the
// content (the menu bar); on a smaller screen as much as fits.
QSize contentMinimum(QSize wanted, const QRect &available, const QMargins &frame, int above);

// The same for the top-level `window` on its screen, with its frame as far as it is known.
QSize contentMinimum(const QWidget *window, QSize wanted, int above);

// Places the hidden top-level `window` on its screen. Before the window is first shown the
// frame that the desktop adds is not known yet: a usual one is assumed.
void place(QWidget *window, QSize preferred);

// Places the window again once its frame is known (call it before the user could move it).
// Returns whether it moved or resized the window.
bool refit(QWidget *window, QSize preferred);

} // namespace WindowPlacement
