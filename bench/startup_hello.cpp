// The floor of startup_bench: a hello-world Qt Widgets window at the program's size, with the
// program's start-up probe (app/main.cpp): with CRM_STARTUP_PROBE set, it prints the steady
// clock in nanoseconds ("first idle N") at the first moment the event loop has nothing left to
// do once the window is on screen, and quits.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLabel>
#include <QWindow>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

void quitAtFirstIdleWhenProbed() {
    if (!qEnvironmentVariableIsSet("CRM_STARTUP_PROBE"))
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        static bool done = false;
        const QWindowList windows = QGuiApplication::topLevelWindows();
        const bool shown = std::any_of(windows.begin(), windows.end(),
                                       [](const QWindow *window) { return window->isExposed(); });
        if (done || !shown || g_main_context_pending(nullptr))
            return;
        done = true;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("first idle %lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello, world"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1120, 700);
    window.show();
    quitAtFirstIdleWhenProbed();
    return app.exec();
}
