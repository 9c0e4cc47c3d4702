#pragma once

// The current test row run again in a process of its own on an X server of its own (xvfb-run),
// for what the offscreen platform lacks: a primary selection, a window manager, a session
// manager. The child knows its part by isChild(). Header-only.
//
//   if (!OnXServer::isChild()) { OnXServer::run(QStringLiteral("1280x800")); return; }
//   ...the child's checks...

#include "OwnProcess.h"

#include <QStandardPaths>
#include <QtTest>

namespace OnXServer {

inline bool isChild() {
    return qEnvironmentVariableIsSet("CRM_TEST_ON_X_SERVER");
}

// The first of xvfb-run and `programs` (a window manager the child starts) that this machine
// lacks; empty when it has them all.
inline QString missing(const QStringList &programs = {}) {
    for (const QString &program : QStringList{QStringLiteral("xvfb-run")} + programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program;
    return {};
}

// Runs the current row on a screen of `screen` ("1280x800"), with `extra` of the child's
// environment and the parent's `meanwhile` (OwnProcess), and returns the child for the caller's
// checks. xvfb-run must be there (missing()).
inline OwnProcess child(const QString &screen, const QProcessEnvironment &extra = {},
                        const OwnProcess::Meanwhile &meanwhile = {}) {
    QProcessEnvironment environment = extra;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The X platform's libraries keep buffers for the life of the process; the program's own
    // leaks are checked by the offscreen tests of the same code.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    return OwnProcess::runThrough(
        {QStandardPaths::findExecutable(QStringLiteral("xvfb-run")), QStringLiteral("-a"),
         QStringLiteral("-s"), QStringLiteral("-screen 0 %1x24 -nolisten tcp").arg(screen)},
        QStringLiteral("CRM_TEST_ON_X_SERVER"), QStringLiteral("1"), environment, meanwhile);
}

// Runs the current row on a screen of `screen` and fails it with the child's account
// (OwnProcess) when the child fails; skips without xvfb-run or without one of `programs`. The
// caller returns right after.
inline void run(const QString &screen, const QStringList &programs = {}) {
    if (const QString program = missing(programs); !program.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("Needs %1 for an X server with what it lacks offscreen.").arg(program)));
    const OwnProcess ran = child(screen);
    CRM_VERIFY_PASSED(ran);
}

} // namespace OnXServer
