/*
 * Starts a real shell with a grandchild and checks that shutting the registry down ends both and
 * removes a scratch folder that is still in use. A second thread waits for the shell meanwhile and
 * unregisters it, as a runner would. The other case checks that a registry that has been shut down
 * takes no new children until it is reset.
 */
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/ChildProcessRegistry.h"
#include "platform/ScratchFolder.h"

#include <QtTest>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {
// A shell in a process group of its own that starts a grandchild and waits for it; the
// grandchild's pid is written to `pidFile`.
pid_t startShell(const QString &pidFile) {
    // The final "wait" keeps the shell alive as the grandchild's parent; without it the shell
    // would exit at once and leave nothing to shut down.
    const QByteArray script = "sleep 600 & echo $! > '" + QFile::encodeName(pidFile) + "'; wait";
    const char *argv[] = {"/bin/sh", "-c", script.constData(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group numbered after the child's own pid, and it takes effect only with
    // the flag set below. The grandchild inherits the group, so one signal to it reaches both.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char **>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Alive and not a zombie (an orphan's zombie may wait for a reaper that never comes here).
bool running(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may itself contain spaces or ")", so the state is found from
    // the last one: in "123 (sleep) S" that is at 10 and the state at 12.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.mid(end + 2, 1) != "Z" && line.mid(end + 2, 1) != "X";
}
} // namespace

class ChildProcessRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    // The registry's state is shared by the whole process, and a shutdown in one case would make
    // the next one's add() fail.
    void cleanup() { ChildProcessRegistry::resetForTesting(); }

    void shutdownEndsChildrenTheirGroupsAndScratchFolders() {
        TempFolder dir;
        const QString pidFile = dir.filePath(QStringLiteral("grandchild"));
        const pid_t pid = startShell(pidFile);
        QVERIFY(pid > 0);
        QVERIFY(ChildProcessRegistry::add(pid));
        QCOMPARE(ChildProcessRegistry::count(), 1);
        // The shell writes the file in its own time, so the pid is read only once there is
        // something in it.
        CRM_TRY_VERIFY(!TempFolder::read(pidFile).trimmed().isEmpty());
        const pid_t grandchild = TempFolder::read(pidFile).trimmed().toInt();
        QVERIFY(running(grandchild));
        const ScratchFolder scratch = ScratchFolder::create(dir.filePath(QStringLiteral("work")));

        // A runner waiting for the child unregisters it once it has ended.
        QThread *waiter = QThread::create([pid] {
            // WNOWAIT leaves the ended child as a zombie, so its pid cannot go to another process
            // before remove() has run. Only then does waitpid() release it.
            siginfo_t info{};
            ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
            ChildProcessRegistry::remove(pid);
            int status = 0;
            ::waitpid(pid, &status, 0);
        });
        waiter->start();
        ChildProcessRegistry::shutdown();
        QVERIFY(waiter->wait(10000));
        delete waiter;

        QCOMPARE(ChildProcessRegistry::count(), 0);
        CRM_TRY_VERIFY(!running(grandchild)); // reaped by init once killed
        // The scratch object is still in scope, so it was the shutdown that removed the folder,
        // not the destructor.
        QVERIFY(!QFileInfo::exists(scratch.path()));
    }

    void refusesNewChildrenWhileQuitting() {
        ChildProcessRegistry::shutdown();
        // The test's own pid serves as a valid number here; no child is started.
        QVERIFY(!ChildProcessRegistry::add(::getpid()));
        QCOMPARE(ChildProcessRegistry::count(), 0);
        ChildProcessRegistry::resetForTesting();
        QVERIFY(ChildProcessRegistry::add(::getpid()));
        ChildProcessRegistry::remove(::getpid());
        QCOMPARE(ChildProcessRegistry::count(), 0);
    }
};

QTEST_GUILESS_MAIN(ChildProcessRegistryTest)
#include "tst_childprocessregistry.moc"
