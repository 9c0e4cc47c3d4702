#pragma once

#include "PatientWaits.h"
#include "TestEnvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtTest>

#include <functional>

// The current test function with its current data row, run again in a process of its own (this
// test program, asked for that row alone) with `variable` set to `value`: for what a process does
// only once, such as opening a library. The child knows its part by the variable.
//
//   if (qEnvironmentVariableIsSet("CRM_TEST_X")) { ...the child's checks...; return; }
//   const OwnProcess child = OwnProcess::run("CRM_TEST_X", path);
//   QVERIFY2(child.passed, child.output.constData());
//
// `meanwhile`, when given, runs once the child has started, as a person acting on a running
// program would: it gets the child and what the child wrote so far, and may read more into it.
struct OwnProcess {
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
        const QByteArray function = QTest::currentTestFunction();
        const QByteArray tag = QTest::currentDataTag();
        const QString row = QString::fromUtf8(tag.isEmpty() ? function : function + ':' + tag);
        // QtTest's line for the row when it passed.
        const QByteArray passed = "::" + function + '(' + tag + ")";
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, value);
        for (const QString &name : extra.keys())
            environment.insert(name, extra.value(name));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {row});
        OwnProcess result;
        if (meanwhile && child.waitForStarted(patientWait))
            meanwhile(child, result.output);
        // Room for the child's own patient waits, a failing one included.
        const bool finished = child.waitForFinished(3 * patientWait);
        result.output += child.readAll();
        result.passed =
            finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!finished) {
            result.output += "\n(the child was still running after three minutes)\n";
            child.kill();
            child.waitForFinished();
        }
        bool ranTheRow = false;
        for (const QByteArray &line : result.output.split('\n'))
            ranTheRow = ranTheRow || (line.startsWith("PASS   : ") && line.endsWith(passed));
        result.passed = result.passed && ranTheRow;
        return result;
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
