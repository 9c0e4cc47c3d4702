#pragma once

// For bench/startup_bench only, and only with CRM_STARTUP_PROBE set: at the first moment the
// event loop has nothing left to do once a window is on screen, prints the steady clock in
// nanoseconds ("first idle N") and quits. The program and the benchmark's hello-world window
// share it, so both are timed to the same moment.
#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QWindow>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

inline void quitAtFirstIdleWhenProbed() {
    if (!qEnvironmentVariableIsSet("CRM_STARTUP_PROBE"))
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        static bool done = false;
        const QWindowList windows = QGuiApplication::topLevelWindows();
        const bool shown = std::any_of(windows.begin(), windows.end(),
                                       [](const QWindow *window) { return window->isExposed(); });
        // GLib's loop announces every turn as a block: ask it whether anything is ready.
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
