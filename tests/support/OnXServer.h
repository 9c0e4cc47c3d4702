#pragma once

// The current test row run again in a process of its own on an X server of its own (xvfb-run),
// for what the offscreen platform lacks: a primary selection, a window manager. The child knows
// its part by isChild(). Header-only.
//
//   if (!OnXServer::isChild()) { OnXServer::run(QStringLiteral("1280x800")); return; }
//   ...the child's checks...

#include "PatientWaits.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace OnXServer {

inline bool isChild() {
    return qEnvironmentVariableIsSet("CRM_TEST_ON_X_SERVER");
}

// Runs the current row on a screen of `screen` ("1280x800") and fails it with what the child
// wrote when the child fails; skips without xvfb-run or without one of `programs` (a window
// manager the child starts). The caller returns right after.
inline void run(const QString &screen, const QStringList &programs = {}) {
    for (const QString &program : QStringList{QStringLiteral("xvfb-run")} + programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(QStringLiteral("Needs %1 for an X server with what it lacks "
                                            "offscreen.")
                                 .arg(program)));
    const QByteArray tag = QTest::currentDataTag();
    QString row = QString::fromUtf8(QTest::currentTestFunction());
    if (!tag.isEmpty())
        row += u':' + QString::fromUtf8(tag);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("CRM_TEST_ON_X_SERVER"), QStringLiteral("1"));
    // The X platform's libraries keep buffers for the life of the process; the program's own
    // leaks are checked by the offscreen tests of the same code.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own, so that a child that hangs goes with its X server and whatever it
    // started there.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    child.start(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")),
                {QStringLiteral("-a"), QStringLiteral("-s"),
                 QStringLiteral("-screen 0 %1x24 -nolisten tcp").arg(screen),
                 QCoreApplication::applicationFilePath(), row});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // Longer than a failing patient wait of the child (Qt's waits then wait twice more to tell
    // how long it would have taken), so that the child says what failed.
    const bool ended = child.waitForFinished(4 * patientWait);
    if (!ended) {
        ::kill(-pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
    }
    const QByteArray output = child.readAll();
    QVERIFY2(ended, ("Still running after four minutes:\n" + output).constData());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
}

} // namespace OnXServer
