#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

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

QSize minimumOf(const QWidget *window) {
    return window->minimumSizeHint().expandedTo(window->minimumSize());
}

} // namespace

QRect WindowPlacement::fit(QSize preferred, QSize minimum, const QRect &available,
                           const QMargins &frame) {
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = preferred.boundedTo(room).expandedTo(minimum);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    // The title bar and the menus stay on the screen whatever does not fit below and right.
    outer.moveTopLeft(
        QPoint(std::max(outer.left(), available.left()), std::max(outer.top(), available.top())));
    return outer.marginsRemoved(frame);
}

void WindowPlacement::place(QWidget *window, QSize preferred) {
    const QRect available = availableFor(window);
    if (available.isEmpty()) {
        window->resize(preferred);
        return;
    }
    QMargins frame = frameOf(window);
    if (frame.isNull()) {
        // A title bar as tall as the style draws one and thin borders; corrected once shown.
        const int border = 4;
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
        frame = QMargins(border, title, border, border);
    }
    window->setGeometry(fit(preferred, minimumOf(window), available, frame));
}

bool WindowPlacement::refit(QWidget *window, QSize preferred) {
    const QRect available = availableFor(window);
    if (available.isEmpty())
        return false;
    const QRect client = fit(preferred, minimumOf(window), available, frameOf(window));
    if (client == window->geometry())
        return false;
    window->setGeometry(client);
    return true;
}
