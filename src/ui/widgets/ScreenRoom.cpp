#include "ScreenRoom.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// The frame a window manager draws around `window`: its own once it has one, else that of the
// window it is shown on, which the same window manager frames alike.
QMargins frameOf(const QWidget *window, const QWidget *host) {
    for (const QWidget *framed : {window, host}) {
        if (!framed || !framed->isVisible())
            continue;
        const QRect frame = framed->frameGeometry();
        const QRect inner = framed->geometry();
        if (frame != inner)
            return {inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom()};
    }
    return {};
}

// The window `window` is shown on, if any.
const QWidget *hostOf(const QWidget *window) {
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

QScreen *screenOf(const QWidget *window) {
    const QWidget *host = hostOf(window);
    QScreen *screen = host ? host->screen() : window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// `frame` moved into `area`: the bottom and right edges first, so that a frame larger than the
// area keeps its top (the title bar) and its left edge in it.
QRect inside(QRect frame, const QRect &area) {
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame;
}

// Puts the window's frame at `frame`, its frame being `margins`: the window's own geometry is
// set, which does not depend on whether the window manager has told its frame yet.
void putFrame(QWidget *window, const QRect &frame, const QMargins &margins) {
    const QRect client = frame.marginsRemoved(margins);
    if (client != window->geometry())
        window->setGeometry(client);
}

// Places a bounded window over its parent as it is shown, and keeps it on its screen as it
// grows afterwards.
class Keeper : public QObject {
public:
    explicit Keeper(QWidget *window)
        : QObject(window) {
        setObjectName(name());
        window->installEventFilter(this);
    }

    static QString name() { return QStringLiteral("screenRoomKeeper"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show)
            ScreenRoom::placeOver(static_cast<QWidget *>(watched));
        else if (event->type() == QEvent::Resize)
            ScreenRoom::keepInside(static_cast<QWidget *>(watched));
        return false;
    }
};

} // namespace

QSize ScreenRoom::of(const QWidget *window) {
    const QWidget *host = hostOf(window);
    QScreen *screen = screenOf(window);
    QSize room =
        screen ? screen->availableGeometry().size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A sheet over its window is no larger than that window.
    if (host && host->isVisible() && window->windowModality() == Qt::WindowModal)
        room = room.boundedTo(host->frameGeometry().size());
    const QMargins frame = frameOf(window, host);
    return room.shrunkBy(frame).expandedTo(QSize(1, 1));
}

void ScreenRoom::bound(QWidget *window) {
    const QSize room = of(window);
    window->setMaximumSize(window->maximumSize().boundedTo(room));
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    if (!window->findChild<QObject *>(Keeper::name(), Qt::FindDirectChildrenOnly))
        new Keeper(window);
}

void ScreenRoom::placeOver(QWidget *window) {
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QWidget *host = hostOf(window);
    const QMargins margins = frameOf(window, host);
    QRect frame(QPoint(), window->size().grownBy(margins));
    frame.moveCenter(host && host->isVisible() ? host->frameGeometry().center()
                                               : screen->availableGeometry().center());
    putFrame(window, inside(frame, screen->availableGeometry()), margins);
}

void ScreenRoom::keepInside(QWidget *window) {
    QScreen *screen = screenOf(window);
    if (!screen || !window->isVisible())
        return;
    const QMargins margins = frameOf(window, hostOf(window));
    putFrame(window, inside(window->geometry().marginsAdded(margins), screen->availableGeometry()),
             margins);
}
