#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A stand-in for an external program (ffmpeg, ffprobe, transcribe): a small /bin/sh script
// named `name` in `folder` that, on every start, records its arguments and working folder,
// then does what the test scripted: optionally writes a file at its last argument, prints
// output, and ends with an exit status or a signal. The script reads its script afresh on
// every start, so the setters also apply to a tool that is already placed.
//
//   FakeTool ffmpeg(bundle.libexecDir(), "ffmpeg");
//   ffmpeg.setOutput("Stream map '0:a:0' matches no streams.\n");
//   ffmpeg.setExitCode(1);
//   ... run the code under test ...
//   QCOMPARE(ffmpeg.runCount(), 1);
//   QCOMPARE(ffmpeg.lastArguments(), expected);
class FakeTool {
public:
    FakeTool(const QString &folder, const QString &name);

    QString path() const { return m_path; }

    // Bytes printed on standard output (default: nothing).
    void setOutput(const QByteArray &output);
    // Bytes printed on standard error after the output (default: nothing).
    void setErrorOutput(const QByteArray &output);
    // Exit status (default 0).
    void setExitCode(int code);
    // End by this signal after printing instead of exiting (0: exit normally).
    void setSignal(int signal);
    // Before printing, write `content` to the path given as the last argument (a tool that
    // produces its output file). Pass a null QByteArray to stop doing so.
    void setWritesLastArgument(const QByteArray &content);
    // After printing, sleep until killed (for tests of quitting).
    void setHangs(bool hangs);

    // Starts so far.
    int runCount() const;
    // The arguments of run `index` (0-based), or of the latest run.
    QStringList arguments(int index) const;
    QStringList lastArguments() const;
    // The working folder of the latest run.
    QString lastWorkingDirectory() const;
    // The pid of the latest run (0 when unknown).
    qint64 lastPid() const;

private:
    QString control(const QString &name) const;
    void writeControl(const QString &name, const QByteArray &data) const;
    void removeControl(const QString &name) const;

    QString m_path;
    QString m_controlDir;
};
