#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>

namespace {

// Set for the child process: start a sound server, print its daemon's pid, wait to be killed.
const char *const childVariable = "CRM_TEST_HOLD_SOUND_SERVER";

// True while the process runs; a zombie that nobody has reaped yet has ended.
bool running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    const char state = close > 0 && close + 2 < line.size() ? line.at(close + 2) : 'X';
    return state != 'Z' && state != 'X';
}

} // namespace

// The private sound servers of the tests end with their owner however it ends, so that killed or
// crashed tests leave no daemon running.
class TestSoundServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("PulseAudio is not installed.");
    }

    // A test program killed with SIGKILL runs no destructor; its daemon still ends.
    void endsWithKilledTestProgram() {
        TempFolder temporary; // the killed child cannot remove its server's folder itself
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
        const qint64 daemon = said.trimmed().toLongLong();
        QVERIFY2(daemon > 0, said.constData());
        QVERIFY(running(daemon));

        child.kill();
        QVERIFY(child.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(!running(daemon), 30000);
    }

    // The test command starts its services for itself (scripts/test.sh passes its pid): killed
    // before it could stop them, it leaves none running either.
    void endsWithKilledTestRun() {
        QProcess owner;
        owner.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(owner.waitForStarted());
        TempFolder state;
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral("bash"),
                     {TestEnvironment::sourceDir() +
                          QStringLiteral("/tests/support/services/10-pulseaudio.sh"),
                      QStringLiteral("start"), state.path(), QString::number(owner.processId())});
        QVERIFY(script.waitForFinished(60000));
        QVERIFY2(script.exitCode() == 0, script.readAll().constData());
        const qint64 daemon =
            TempFolder::read(state.filePath("pulseaudio/pid")).trimmed().toLongLong();
        QVERIFY(running(daemon));

        owner.kill();
        QVERIFY(owner.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(!running(daemon), 30000);
    }
};

// The child of endsWithKilledTestProgram.
static int holdSoundServer(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    SoundServer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("%lld\n", server.daemonPid());
    std::fflush(stdout);
    return app.exec(); // until killed
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsSet(childVariable))
        return holdSoundServer(argc, argv);
    QCoreApplication app(argc, argv);
    TestSoundServerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testsoundserver.moc"
