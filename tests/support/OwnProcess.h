#pragma once

#include "PatientWaits.h"
#include "TestEnvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>

#include <csignal>
#include <unistd.h>

// The current test function with its current data row, run again in a process of its own (this
// test program, asked for that row alone) with `variable` set to `value`: for what a process does
// only once, such as opening a library. The child knows its part by the variable.
//
//   if (qEnvironmentVariableIsSet("CRM_TEST_X")) { ...the child's checks...; return; }
//   const OwnProcess child = OwnProcess::run("CRM_TEST_X", path);
//   CRM_VERIFY_PASSED(child);
//
// `meanwhile`, when given, runs once the child has started, as a person acting on a running
// program would: it gets the child and what the child wrote so far, and may read more into it.
//
// A child that fails says why before its parent gives up on it: Qt Test's watchdog ends a row
// of the child after `childLimit`, with a message, while the parent waits for `parentLimit`.
struct OwnProcess {
    // Room for one patient wait that runs out, and the row's set-up around it.
    static constexpr int childLimit = 2 * patientWait;
    // Room for the child's start and its row.
    static constexpr int parentLimit = 3 * patientWait;

    bool passed = false; // it ended by itself with 0 after passing the row
    QByteArray output;   // standard output and error

    using Meanwhile = std::function<void(QProcess &child, QByteArray &output)>;

    static OwnProcess run(const QString &variable, const QString &value,
                          const Meanwhile &meanwhile) {
        return run(variable, value, QProcessEnvironment(), meanwhile);
    }
    // `extra`: more of the child's environment, such as hidingLibraries().
    static OwnProcess run(const QString &variable, const QString &value,
                          const QProcessEnvironment &extra = {}, const Meanwhile &meanwhile = {}) {
        return runThrough({}, variable, value, extra, meanwhile);
    }
    // The same, started by `launcher` (a program and its arguments, which end with the test
    // program's), such as xvfb-run for a platform of its own.
    static OwnProcess runThrough(const QStringList &launcher, const QString &variable,
                                 const QString &value, const QProcessEnvironment &extra = {},
                                 const Meanwhile &meanwhile = {}) {
        const QByteArray function = QTest::currentTestFunction();
        const QByteArray tag = QTest::currentDataTag();
        const QString row = QString::fromUtf8(tag.isEmpty() ? function : function + ':' + tag);
        // QtTest's line for the row when it passed.
        const QByteArray passed = "::" + function + '(' + tag + ")";
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, value);
        environment.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QString::number(childLimit));
        for (const QString &name : extra.keys())
            environment.insert(name, extra.value(name));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // A launcher gets a group of its own, so that a child that hangs goes with it and what
        // it started (an X server); a plain child stays in the test's group, which CTest ends.
        if (!launcher.isEmpty())
            child.setChildProcessModifier([] { ::setpgid(0, 0); });
        QStringList command = launcher;
        command << QCoreApplication::applicationFilePath() << row;
        child.start(command.takeFirst(), command);
        OwnProcess result;
        if (meanwhile && child.waitForStarted(patientWait))
            meanwhile(child, result.output);
        // `meanwhile` may have seen it end already.
        const bool finished =
            child.state() == QProcess::NotRunning || child.waitForFinished(parentLimit);
        result.output += child.readAll();
        result.passed =
            finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!finished && child.processId() > 0) {
            result.output += "\n(the child was still running after " +
                             QByteArray::number(parentLimit / 1000) + " s)\n";
            if (launcher.isEmpty())
                child.kill();
            else
                ::kill(-pid_t(child.processId()), SIGKILL);
            child.waitForFinished();
        } else if (!finished) {
            result.output += "\n(the child did not start: " + child.errorString().toUtf8() + ")\n";
        }
        bool ranTheRow = false;
        for (const QByteArray &line : result.output.split('\n'))
            ranTheRow = ranTheRow || (line.startsWith("PASS   : ") && line.endsWith(passed));
        result.passed = result.passed && ranTheRow;
        return result;
    }

    // Sends `signal` to the child while it runs. Once it has ended its id reads 0, and kill(0)
    // would reach the test's whole process group, CTest among it.
    static void signal(const QProcess &child, int signal) {
        if (const qint64 id = child.processId(); id > 0)
            ::kill(pid_t(id), signal);
    }

    // What the child said, its failure first: the lines of its failed checks and fatal errors
    // with what Qt Test writes under them (the location, the compared values), then its whole
    // output, however long.
    QByteArray account() const {
        if (passed)
            return output;
        QByteArray failing;
        bool within = false;
        for (const QByteArray &line : output.split('\n')) {
            const bool failure = line.startsWith("FAIL!") || line.startsWith("QFATAL") ||
                                 line.startsWith("XPASS") || line.startsWith("Received signal");
            within = failure || (within && (line.startsWith(' ') || line.startsWith('\t')));
            if (within)
                failing += line + '\n';
        }
        if (failing.isEmpty())
            failing = "(no failed check: it did not pass the row)\n";
        return "The child failed:\n" + failing + "Its whole output:\n" + output;
    }

    // An environment in which the dynamic loader finds no library whose file name starts with
    // one of `prefixes` ("libcrypto.so"): the child runs as on a system without them, whoever
    // asks for them (the program or a library it uses).
    static QProcessEnvironment hidingLibraries(const QStringList &prefixes) {
        return auditedLoading(QStringLiteral("CRM_TEST_HIDDEN_LIBRARIES"), prefixes);
    }
    // An environment in which every library whose file name starts with one of `prefixes` is
    // one that loads but has none of its functions: a damaged or foreign build of it.
    static QProcessEnvironment emptyingLibraries(const QStringList &prefixes) {
        return auditedLoading(QStringLiteral("CRM_TEST_EMPTY_LIBRARIES"), prefixes);
    }

    // An environment in which each library of `sonames` ("libpulse.so.0") is found as an empty
    // file in `folder`, which must outlive the child: a copy of it damaged on disk, which the
    // loader names in its message ("…/libpulse.so.0: file too short").
    static QProcessEnvironment truncatingLibraries(const QStringList &sonames,
                                                   const QString &folder) {
        for (const QString &soname : sonames)
            QFile(folder + u'/' + soname).open(QIODevice::WriteOnly);
        QProcessEnvironment environment;
        const QString searched = qEnvironmentVariable("LD_LIBRARY_PATH");
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                           searched.isEmpty() ? folder : folder + u':' + searched);
        return environment;
    }

private:
    static QProcessEnvironment auditedLoading(const QString &variable,
                                              const QStringList &prefixes) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LD_AUDIT"),
                           TestEnvironment::buildDir() +
                               QStringLiteral("/tests/crm_hide_libraries.so"));
        environment.insert(variable, prefixes.join(u':'));
        // LeakSanitizer cannot read the threads' storage of a process whose loader runs an
        // audit module: its check would crash the child at exit.
        const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           sanitizer.isEmpty() ? QStringLiteral("detect_leaks=0")
                                               : sanitizer + QStringLiteral(":detect_leaks=0"));
        return environment;
    }
};

// Fails the test with the child's account (OwnProcess::account) unless it passed its row. Qt
// Test's QVERIFY2 would cut the account at a kilobyte.
#define CRM_VERIFY_PASSED(child)                                                                   \
    do {                                                                                           \
        if (!(child).passed)                                                                       \
            QFAIL((child).account().constData());                                                  \
    } while (false)
