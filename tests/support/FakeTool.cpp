/*
 * Places an executable shell script and talks to it through small files in a hidden folder beside
 * it. The setters write or remove control files, which the script looks up on each start; the
 * script leaves its run number, pid, working folder and arguments there, and the getters read them
 * back. The object itself holds just the two paths, so a change takes effect without rewriting the
 * script.
 */
#include "FakeTool.h"

#include "TempFolder.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

FakeTool::FakeTool(const QString &folder, const QString &name)
    : m_path(folder + u'/' + name)
    , m_controlDir(folder + QStringLiteral("/.") + name + QStringLiteral(".fake")) {
    // Also creates `folder` when it is missing, since the control folder lies inside it.
    if (!QDir().mkpath(m_controlDir))
        throw std::runtime_error("cannot create the fake tool's folder");
    // Control files hold the script; numbered files record each run.
    const QByteArray d = QFile::encodeName(m_controlDir);
    // The control folder's path stands in single quotes, so it may hold spaces but no single
    // quote. Each argument is stored with a NUL after it, because an argument can contain spaces
    // or newlines. The check for "hangs" comes before those for "signal" and "exit", so hanging
    // wins over both.
    const QByteArray script =
        "#!/bin/sh\n"
        "d='" +
        d +
        "'\n"
        "n=$(cat \"$d/count\" 2>/dev/null || echo 0)\n"
        "n=$((n + 1))\n"
        "echo $n > \"$d/count\"\n"
        "echo $$ > \"$d/pid\"\n"
        "pwd > \"$d/cwd\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/argv.$n\"\n"
        "if [ -f \"$d/writes\" ] && [ $# -gt 0 ]; then\n"
        "  eval last=\\${$#}\n"
        "  cat \"$d/writes\" > \"$last\"\n"
        "fi\n"
        "[ -f \"$d/stdout\" ] && cat \"$d/stdout\"\n"
        "[ -f \"$d/stderr\" ] && cat \"$d/stderr\" >&2\n"
        "[ -f \"$d/hangs\" ] && exec sleep 600\n"
        "if [ -f \"$d/signal\" ]; then kill -$(cat \"$d/signal\") $$; sleep 5; fi\n"
        "exit $(cat \"$d/exit\" 2>/dev/null || echo 0)\n";
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(script) != script.size())
        throw std::runtime_error("cannot write the fake tool");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QString FakeTool::control(const QString &name) const {
    return m_controlDir + u'/' + name;
}

void FakeTool::writeControl(const QString &name, const QByteArray &data) const {
    QFile file(control(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot script the fake tool");
}

void FakeTool::removeControl(const QString &name) const {
    QFile::remove(control(name));
}

void FakeTool::setOutput(const QByteArray &output) {
    writeControl(QStringLiteral("stdout"), output);
}

void FakeTool::setErrorOutput(const QByteArray &output) {
    writeControl(QStringLiteral("stderr"), output);
}

void FakeTool::setExitCode(int code) {
    writeControl(QStringLiteral("exit"), QByteArray::number(code));
}

// The script tests only whether the file exists, so 0 has to remove it: with a 0 inside, kill -0
// would end nothing and the run would sit through the five-second sleep.
void FakeTool::setSignal(int signal) {
    if (signal == 0)
        removeControl(QStringLiteral("signal"));
    else
        writeControl(QStringLiteral("signal"), QByteArray::number(signal));
}

// Null and empty differ here: an empty, non-null array keeps the control file, and the script then
// leaves an empty file at its last argument.
void FakeTool::setWritesLastArgument(const QByteArray &content) {
    if (content.isNull())
        removeControl(QStringLiteral("writes"));
    else
        writeControl(QStringLiteral("writes"), content);
}

void FakeTool::setHangs(bool hangs) {
    if (hangs)
        writeControl(QStringLiteral("hangs"), "1");
    else
        removeControl(QStringLiteral("hangs"));
}

// The script raises the count before it does anything else, so a run still in progress is
// included.
int FakeTool::runCount() const {
    return TempFolder::read(control(QStringLiteral("count"))).trimmed().toInt();
}

// The script numbers its runs from 1, so index 0 reads argv.1.
QStringList FakeTool::arguments(int index) const {
    const QByteArray data =
        TempFolder::read(control(QStringLiteral("argv.") + QString::number(index + 1)));
    QStringList list;
    // Arguments -i and a.wav are stored as "-i\0a.wav\0" and split into three parts, the third
    // empty. A run without arguments gives one empty part, hence an empty list.
    for (const QByteArray &part : data.split('\0'))
        list.append(QString::fromUtf8(part));
    list.removeLast(); // after the last terminator
    return list;
}

QStringList FakeTool::lastArguments() const {
    const int count = runCount();
    return count > 0 ? arguments(count - 1) : QStringList();
}

QString FakeTool::lastWorkingDirectory() const {
    return QString::fromLocal8Bit(TempFolder::read(control(QStringLiteral("cwd"))).trimmed());
}

// Stays valid while the tool hangs, because exec puts sleep in the shell's place under the same
// pid.
qint64 FakeTool::lastPid() const {
    return TempFolder::read(control(QStringLiteral("pid"))).trimmed().toLongLong();
}
