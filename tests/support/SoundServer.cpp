#include "SoundServer.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr int toolTimeout = 30000;

} // namespace

SoundServer::~SoundServer()
{
    stop();
}

bool SoundServer::start()
{
    if (m_running)
        return true;
    if (!m_state.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_script = TestEnvironment::sourceDir()
               + QStringLiteral("/tests/support/services/10-pulseaudio.sh");
    QFile::remove(m_state.filePath(QStringLiteral("env")));
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {m_script, QStringLiteral("start"), m_state.path()});
    if (!script.waitForFinished(toolTimeout) || script.exitStatus() != QProcess::NormalExit
        || script.exitCode() != 0) {
        m_error = QStringLiteral("the sound server did not start: ")
                  + QString::fromLocal8Bit(script.readAll());
        return false;
    }
    m_running = true;

    QFile env(m_state.filePath(QStringLiteral("env")));
    if (!env.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("the sound service wrote no environment");
        return false;
    }
    for (const QByteArray &line : env.readAll().split('\n')) {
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
        else if (key == "CRM_TEST_SINE_HZ")
            m_sineHz = value.toInt();
    }
    m_server = qEnvironmentVariable("PULSE_SERVER");
    return true;
}

void SoundServer::stop()
{
    if (!m_running)
        return;
    m_running = false;
    QProcess script;
    script.start(QStringLiteral("bash"), {m_script, QStringLiteral("stop"), m_state.path()});
    script.waitForFinished(toolTimeout);
}

QString SoundServer::pactl(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("pactl"), arguments);
    if (!tool.waitForFinished(toolTimeout) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        m_error = QStringLiteral("pactl ") + arguments.join(u' ') + QStringLiteral(": ")
                  + QString::fromLocal8Bit(tool.readAllStandardError());
        return {};
    }
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    return output.isNull() ? QStringLiteral("") : output;
}

int SoundServer::moduleOf(const QString &deviceName)
{
    // "pactl list short sinks|sources": index, name, module, ...; the module column is the
    // driver, so look the device's owner module up in the long listing instead.
    for (const QString &kind : {QStringLiteral("sinks"), QStringLiteral("sources")}) {
        const QString listing = pactl({QStringLiteral("list"), kind});
        const QStringList blocks = listing.split(QRegularExpression(QStringLiteral("\n(?=\\S)")));
        for (const QString &block : blocks) {
            if (!block.contains(QStringLiteral("Name: ") + deviceName + u'\n'))
                continue;
            const auto match =
                QRegularExpression(QStringLiteral("Owner Module: (\\d+)")).match(block);
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
    }
    return -1;
}

bool SoundServer::restoreDefaults()
{
    if (moduleOf(m_sink) < 0
        && pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=") + m_sink})
               .isNull())
        return false;
    if (moduleOf(m_source) < 0
        && pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                  QStringLiteral("source_name=") + m_source,
                  QStringLiteral("frequency=") + QString::number(m_sineHz)})
               .isNull())
        return false;
    return !pactl({QStringLiteral("set-default-sink"), m_sink}).isNull()
           && !pactl({QStringLiteral("set-default-source"), m_source}).isNull();
}

bool SoundServer::play(const QString &file)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("paplay"), {file});
    if (!tool.waitForFinished(toolTimeout) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        m_error = QStringLiteral("paplay: ") + QString::fromLocal8Bit(tool.readAll());
        return false;
    }
    return true;
}

std::unique_ptr<SoundServer::Recording> SoundServer::record(const QString &source)
{
    auto recording = std::unique_ptr<Recording>(new Recording);
    recording->m_process = std::make_unique<QProcess>();
    recording->m_process->start(
        QStringLiteral("parec"),
        {QStringLiteral("--device=") + source, QStringLiteral("--format=s16le"),
         QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
         QStringLiteral("--latency-msec=20")});
    // Sources deliver all the time (silence too): the first bytes mean the stream runs.
    if (!recording->m_process->waitForStarted(toolTimeout)
        || !recording->m_process->waitForReadyRead(toolTimeout)) {
        m_error = QStringLiteral("parec did not start recording");
        return nullptr;
    }
    return recording;
}

SoundServer::Recording::~Recording()
{
    finish();
}

QByteArray SoundServer::Recording::finish()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return m_process ? m_process->readAllStandardOutput() : QByteArray();
    m_process->terminate();
    m_process->waitForFinished(toolTimeout);
    return m_process->readAllStandardOutput();
}
