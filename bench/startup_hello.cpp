// The floor of startup_bench: a hello-world Qt Widgets window at the program's size, with the
// program's start-up probe (app/StartupProbe.h): with CRM_STARTUP_PROBE set, it prints the
// steady clock in nanoseconds ("first idle N") at the first moment the event loop has nothing
// left to do once the window is on screen, and quits.
#include "StartupProbe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello, world"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1120, 700);
    window.show();
    quitAtFirstIdleWhenProbed();
    return app.exec();
}
