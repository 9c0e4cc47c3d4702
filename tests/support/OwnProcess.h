#pragma once

#include "PatientWaits.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QtTest>

// The current test function with its current data row, run again in a process of its own (this
// test program, asked for that row alone) with `variable` set to `value`: for what a process does
// only once, such as opening a library. The child knows its part by the variable.
//
//   if (qEnvironmentVariableIsSet("CRM_TEST_X")) { ...the child's checks...; return; }
//   const OwnProcess child = OwnProcess::run("CRM_TEST_X", path);
//   QVERIFY2(child.passed, child.output.constData());
struct OwnProcess {
    bool passed = false; // it ended by itself with 0 after passing the row
    QByteArray output;   // standard output and error

    static OwnProcess run(const QString &variable, const QString &value) {
        const QByteArray function = QTest::currentTestFunction();
        const QByteArray tag = QTest::currentDataTag();
        const QString row = QString::fromUtf8(tag.isEmpty() ? function : function + ':' + tag);
        // QtTest's line for the row when it passed.
        const QByteArray passed = "::" + function + '(' + tag + ")";
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, value);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {row});
        OwnProcess result;
        // Room for the child's own patient waits, a failing one included.
        const bool finished = child.waitForFinished(3 * patientWait);
        result.output = child.readAll();
        result.passed =
            finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        bool ranTheRow = false;
        for (const QByteArray &line : result.output.split('\n'))
            ranTheRow = ranTheRow || (line.startsWith("PASS   : ") && line.endsWith(passed));
        result.passed = result.passed && ranTheRow;
        return result;
    }
};
