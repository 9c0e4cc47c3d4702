#pragma once

// Screens of given sizes for a test program on the offscreen platform, side by side as a desktop
// reports them, and what of a window shows on them. The platform reads them when the application
// object is made: call `use` first in main(). Header-only.

#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace OffscreenScreens {

struct Screen {
    const char *name;
    int width;
    int height;
};

// Writes the platform's screen list into `folder` and points the platform at it.
template <typename Screens>
bool use(const Screens &screens, const QTemporaryDir &folder) {
    QString list;
    int x = 0;
    for (const Screen &screen : screens) {
        list += QStringLiteral("%1{\"name\": \"%2\", \"x\": %3, \"y\": 0, \"width\": %4, "
                               "\"height\": %5, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
                               "\"dpr\": 1}")
                    .arg(list.isEmpty() ? QString() : QStringLiteral(", "),
                         QString::fromLatin1(screen.name))
                    .arg(x)
                    .arg(screen.width)
                    .arg(screen.height);
        x += screen.width;
    }
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("{\"screens\": [%1]}").arg(list).toUtf8()) < 0)
        return false;
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    return true;
}

inline QScreen *screenNamed(const QString &name) {
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

inline QString describe(const QRect &rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// The part of `control` that can be seen in its window: inside every widget that holds it.
inline QRect shownPart(const QWidget *control) {
    const QWidget *window = control->window();
    QRect shown(control->mapTo(window, QPoint()), control->size());
    for (const QWidget *holder = control->parentWidget(); holder && holder != window;
         holder = holder->parentWidget())
        shown &= QRect(holder->mapTo(window, QPoint()), holder->size());
    return shown & window->rect();
}

} // namespace OffscreenScreens
