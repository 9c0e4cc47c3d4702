/*
 * Computes where a main window goes from four inputs: the preferred size, the minimum, the
 * screen's available area and the margins of the window's frame. The arithmetic is in fit() and
 * the first contentMinimum(), which touch no widget; the other functions read those inputs from a
 * live window and hand them over. place() works with a guessed frame while the window is hidden,
 * and refit() repeats the calculation with the measured one.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

// Yields null margins while the two rectangles are equal, that is while no frame is known;
// knownOrUsualFrame() relies on that to choose its guess.
QMargins frameOf(const QWidget *window) {
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

QRect availableFor(const QWidget *window) {
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame as the desktop drew it once the window was shown; before, a title bar as tall as
// the style draws one and thin borders.
QMargins knownOrUsualFrame(const QWidget *window) {
    const QMargins frame = frameOf(window);
    if (!frame.isNull())
        return frame;
    const int border = 4;
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    return QMargins(border, title, border, border);
}

QSize minimumOf(const QWidget *window) {
    return window->minimumSizeHint().expandedTo(window->minimumSize());
}

} // namespace

QRect WindowPlacement::fit(QSize preferred, QSize minimum, const QRect &available,
                           const QMargins &frame) {
    const QSize room = available.size().shrunkBy(frame);
    // The minimum is applied last, so it wins over the room. With an area of 1366x728 and margins
    // of 4, 32, 4 and 4 the room is 1358x692: a preferred 1400x900 becomes 1358x692, but a minimum
    // width of 1400 keeps 1400 and runs off the right edge.
    const QSize size = preferred.boundedTo(room).expandedTo(minimum);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    // The title bar and the menus stay on the screen whatever does not fit below and right.
    outer.moveTopLeft(
        QPoint(std::max(outer.left(), available.left()), std::max(outer.top(), available.top())));
    return outer.marginsRemoved(frame);
}

QSize WindowPlacement::contentMinimum(QSize wanted, const QRect &available, const QMargins &frame,
                                      int above) {
    if (available.isEmpty())
        return wanted;
    const QSize room = available.size().shrunkBy(frame) - QSize(0, above);
    // Bars and frame taller than the area would make the room negative; it is raised to zero
    // first.
    return wanted.boundedTo(room.expandedTo(QSize(0, 0)));
}

QSize WindowPlacement::contentMinimum(const QWidget *window, QSize wanted, int above) {
    return contentMinimum(wanted, availableFor(window), knownOrUsualFrame(window), above);
}

void WindowPlacement::place(QWidget *window, QSize preferred) {
    const QRect available = availableFor(window);
    if (available.isEmpty()) {
        window->resize(preferred);
        return;
    }
    // The usual frame is corrected once the window is shown.
    window->setGeometry(fit(preferred, minimumOf(window), available, knownOrUsualFrame(window)));
}

bool WindowPlacement::refit(QWidget *window, QSize preferred) {
    const QRect available = availableFor(window);
    if (available.isEmpty())
        return false;
    const QRect client = fit(preferred, minimumOf(window), available, frameOf(window));
    // An unchanged geometry is not set again, so the result tells the caller whether anything
    // moved.
    if (client == window->geometry())
        return false;
    window->setGeometry(client);
    return true;
}
