/*
 * Starts and stops a PulseAudio daemon through a shell script and drives it with the tools pactl,
 * paplay and parec. start() has to come first: it takes the device names from a file the script
 * writes and puts the PULSE_ variables into this process's environment, which the tools inherit
 * and so reach that daemon. A test may take the outputs away with removeAllOutputs() and bring the
 * usual setup back with restoreDefaults(). Calls that fail leave the reason in m_error.
 */
#include "SoundServer.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace {

// Milliseconds; the limit for each wait on an outside program and for a reloaded output to settle.
constexpr int toolTimeout = 30000;

} // namespace

SoundServer::~SoundServer() {
    stop();
}

bool SoundServer::start() {
    if (m_running)
        return true;
    if (!m_state.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_script =
        TestEnvironment::sourceDir() + QStringLiteral("/tests/support/services/10-pulseaudio.sh");
    // Removes what an earlier start left, so that old values are not read as the new daemon's.
    QFile::remove(m_state.filePath(QStringLiteral("env")));
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    // The daemon ends with this process even when the test program is killed.
    script.start(QStringLiteral("bash"), {m_script, QStringLiteral("start"), m_state.path(),
                                          QString::number(QCoreApplication::applicationPid())});
    if (!script.waitForFinished(toolTimeout) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0) {
        m_error = QStringLiteral("the sound server did not start: ") +
                  QString::fromLocal8Bit(script.readAll());
        return false;
    }
    // Set before the environment is read: if that fails, stop() still ends the daemon.
    m_running = true;

    QFile env(m_state.filePath(QStringLiteral("env")));
    if (!env.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("the sound service wrote no environment");
        return false;
    }
    for (const QByteArray &line : env.readAll().split('\n')) {
        // Splits at the first '=', so a value may contain more of them. Lines without a key are
        // skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (key.startsWith("PULSE_"))
            qputenv(key.constData(), value);
        else if (key == "CRM_TEST_SINK")
            m_sink = QString::fromLocal8Bit(value);
        else if (key == "CRM_TEST_SOURCE")
            m_source = QString::fromLocal8Bit(value);
        else if (key == "CRM_TEST_KEEPER")
            m_keeper = QString::fromLocal8Bit(value);
        else if (key == "CRM_TEST_MICROPHONE_FEED")
            m_feed = QString::fromLocal8Bit(value);
        else if (key == "CRM_TEST_SINE_HZ")
            m_sineHz = value.toInt();
    }
    m_server = qEnvironmentVariable("PULSE_SERVER");
    return true;
}

void SoundServer::stop() {
    if (!m_running)
        return;
    // Cleared first, so the destructor does not run the script again after an explicit stop().
    m_running = false;
    QProcess script;
    script.start(QStringLiteral("bash"), {m_script, QStringLiteral("stop"), m_state.path()});
    script.waitForFinished(toolTimeout);
}

// Returns 0 when the pid file cannot be read or holds no number.
qint64 SoundServer::daemonPid() const {
    QFile file(m_state.filePath(QStringLiteral("pulseaudio/pid")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// A null result means failure, with the tool's error text in m_error. Callers must test isNull(),
// not isEmpty(), since many commands succeed without printing anything.
QString SoundServer::pactl(const QStringList &arguments) {
    QProcess tool;
    tool.start(QStringLiteral("pactl"), arguments);
    if (!tool.waitForFinished(toolTimeout) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        m_error = QStringLiteral("pactl ") + arguments.join(u' ') + QStringLiteral(": ") +
                  QString::fromLocal8Bit(tool.readAllStandardError());
        return {};
    }
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    // Output without a byte may convert to a null string, which callers would take for a failure.
    return output.isNull() ? QStringLiteral("") : output;
}

// Returns the part of the `pactl list` output that describes one device, or nothing when there is
// no such device or the listing failed.
QString SoundServer::deviceListing(const QString &kind, const QString &deviceName) {
    const QString listing = pactl({QStringLiteral("list"), kind});
    // A new device begins at a line that is not indented. The lookahead leaves that line's first
    // character in its own block.
    static const QRegularExpression nextDevice(QStringLiteral("\n(?=\\S)"));
    for (const QString &block : listing.split(nextDevice))
        if (block.contains(QStringLiteral("Name: ") + deviceName + u'\n'))
            return block;
    return {};
}

// Returns the index of the module that made the device, or -1 when neither list has it;
// restoreDefaults() uses this to tell whether a device still exists.
int SoundServer::moduleOf(const QString &deviceName) {
    static const QRegularExpression owner(QStringLiteral("Owner Module: (\\d+)"));
    for (const QString &kind : {QStringLiteral("sinks"), QStringLiteral("sources")}) {
        const auto match = owner.match(deviceListing(kind, deviceName));
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return -1;
}

// Loads only the devices that are gone, then sets the defaults, which need both devices to exist.
// With everything in place it merely sets the defaults and moves the sine back if needed.
bool SoundServer::restoreDefaults() {
    if (moduleOf(m_sink) < 0) {
        if (pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=") + m_sink})
                .isNull())
            return false;
        // As the service does at start: a loopback with a small latency keeps the new sink
        // from rendering seconds ahead, which would hold its monitor back for as long.
        if (pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                   QStringLiteral("source=") + monitor(), QStringLiteral("sink=") + m_keeper,
                   QStringLiteral("latency_msec=20"), QStringLiteral("source_dont_move=true"),
                   QStringLiteral("sink_dont_move=true")})
                .isNull())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!outputSettled()) {
            if (waited.elapsed() > toolTimeout) {
                m_error = QStringLiteral("the reloaded output did not reach real time");
                return false;
            }
            QThread::msleep(100);
        }
    }
    // The source is a remapped monitor of the feed sink, so its recorders hear what plays into
    // m_feed.
    if (moduleOf(m_source) < 0 &&
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("source_name=") + m_source,
               QStringLiteral("master=") + m_feed + QStringLiteral(".monitor")})
            .isNull())
        return false;
    if (pactl({QStringLiteral("set-default-sink"), m_sink}).isNull() ||
        pactl({QStringLiteral("set-default-source"), m_source}).isNull())
        return false;
    // A change of the default output takes the streams of the earlier default along: the
    // sine goes back to its feed if it was carried off.
    const QString inputs =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    for (const QString &line : inputs.split(u'\n', Qt::SkipEmptyParts)) {
        // Tab-separated columns: the first is the stream's index, the fourth the driver that made
        // it.
        const QStringList columns = line.split(u'\t');
        if (columns.size() > 3 && columns.at(3) == QLatin1String("module-sine.c") &&
            pactl({QStringLiteral("move-sink-input"), columns.at(0), m_feed}).isNull())
            return false;
    }
    return true;
}

// Unloads every null sink found in one listing. It stops at the first failure, and the sinks
// already unloaded stay gone.
bool SoundServer::removeAllOutputs() {
    const QString modules =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    if (modules.isNull())
        return false;
    for (const QString &line : modules.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(u'\t');
        if (columns.value(1) == QLatin1String("module-null-sink") &&
            pactl({QStringLiteral("unload-module"), columns.at(0)}).isNull())
            return false;
    }
    return true;
}

bool SoundServer::outputSettled() {
    // A null sink's latency is how far ahead of real time it has rendered.
    static const QRegularExpression latency(QStringLiteral("Latency: (\\d+) usec"));
    const auto match = latency.match(deviceListing(QStringLiteral("sinks"), m_sink));
    // Settled means less than 100 ms ahead: 20000 usec passes, 2000000 does not. A sink that is
    // missing counts as not settled.
    return match.hasMatch() && match.captured(1).toLongLong() < 100000;
}

// Blocks until the file has played; one that takes longer than toolTimeout counts as a failure.
bool SoundServer::play(const QString &file) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("paplay"), {file});
    if (!tool.waitForFinished(toolTimeout) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        m_error = QStringLiteral("paplay: ") + QString::fromLocal8Bit(tool.readAll());
        return false;
    }
    return true;
}

// Records raw 16-bit mono samples at 16000 Hz, so a second is 32000 bytes. The returned object
// owns the running parec and ends it when destroyed; null means that it did not start or delivered
// nothing.
std::unique_ptr<SoundServer::Recording> SoundServer::record(const QString &source) {
    auto recording = std::unique_ptr<Recording>(new Recording);
    recording->m_process = std::make_unique<QProcess>();
    recording->m_process->start(QStringLiteral("parec"),
                                {QStringLiteral("--device=") + source,
                                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                 QStringLiteral("--channels=1"),
                                 QStringLiteral("--latency-msec=20")});
    // Sources deliver all the time (silence too): the first bytes mean the stream runs.
    if (!recording->m_process->waitForStarted(toolTimeout) ||
        !recording->m_process->waitForReadyRead(toolTimeout)) {
        m_error = QStringLiteral("parec did not start recording");
        return nullptr;
    }
    return recording;
}

SoundServer::Recording::~Recording() {
    finish();
}

// Ends parec and returns what was not read yet, the first bytes that record() waited for included.
// If parec has already ended by itself, its output is still returned; a second call finds nothing
// more.
QByteArray SoundServer::Recording::finish() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return m_process ? m_process->readAllStandardOutput() : QByteArray();
    m_process->terminate();
    m_process->waitForFinished(toolTimeout);
    return m_process->readAllStandardOutput();
}
