/*
 * Runs Xvfb as a child process and learns the display it took from the line it prints, then passes
 * that display on to other child processes. start() has to return true before environment() names
 * a usable display; when it returns false, errorString() has the reason.
 */
#include "XServer.h"

#include "PatientWaits.h"

#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

XServer::~XServer() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(patientWait))
        m_process.kill();
    // kill() returns at once, so this wait is what sees the process end before m_process is
    // destroyed. After an orderly end there is nothing left to wait for.
    m_process.waitForFinished();
}

bool XServer::start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("Xvfb is missing (package xvfb).");
        return false;
    }
    // The server ends with the test program, even one that is killed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // It picks a free display and writes its number to its standard output.
    m_process.start(program,
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1280x800x24")});
    QByteArray number;
    // The number may come in pieces, so only the line break marks it as whole. A time-out or an
    // early exit of Xvfb ends the loop without one.
    while (!number.contains('\n') && m_process.waitForReadyRead(patientWait))
        number += m_process.readAllStandardOutput();
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb did not start: ") +
                  QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    // "99\n" becomes ":99".
    m_display = u':' + QString::fromLatin1(number.trimmed());
    return true;
}

QProcessEnvironment XServer::environment() const {
    // Starts empty: the test program's own variables are not in the result.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}
