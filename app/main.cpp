#include "ui/app/CorvaneCRMApp.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWindow>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// For bench/startup_bench only, and only with CRM_STARTUP_PROBE set: at the first moment the
// event loop has nothing left to do once a window is on screen, prints the steady clock in
// nanoseconds ("first idle N") and quits. The benchmark's hello-world window does the same.
void quitAtFirstIdleWhenProbed() {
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

} // namespace

int main(int argc, char *argv[]) {
    // Fragment playback goes through Qt Multimedia's FFmpeg backend; it must be chosen before
    // the application object exists.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("CorvaneCRM"));
    QApplication::setApplicationName(QStringLiteral("CorvaneCRM"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane CRM"));
    QApplication::setApplicationVersion(QStringLiteral(CRM_VERSION));

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    CorvaneCRMApp crm;
    crm.showMainWindow();
    quitAtFirstIdleWhenProbed();
    app.exec();
    return 0;
}
