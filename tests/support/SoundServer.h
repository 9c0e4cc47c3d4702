#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A PulseAudio daemon of one test executable alone, started by the sound test service
// (tests/support/services/10-pulseaudio.sh) in a folder of its own: null sink as the default
// output, a sine source as the default input. Tests that change the server (unload a device,
// change a default) or listen for silence use it, so parallel tests never disturb each other.
// start() points this process's PulseAudio clients (libpulse, Qt Multimedia, pactl) at it. The
// daemon ends with the test program, however that ends.
//
//   SoundServer server;
//   if (!qEnvironmentVariableIsSet("PULSE_SERVER")) QSKIP("...");
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
class SoundServer {
public:
    SoundServer() = default;
    ~SoundServer();

    // Starts the daemon and sets the PULSE_* variables of this process to it.
    bool start();
    void stop();
    QString errorString() const { return m_error; }
    // The daemon's process id (0 when it was not started).
    qint64 daemonPid() const;

    QString serverAddress() const { return m_server; } // "unix:<socket>"
    QString sink() const { return m_sink; }            // default output
    QString monitor() const { return m_sink + QStringLiteral(".monitor"); }
    QString source() const { return m_source; } // default input, a sine
    int sineFrequency() const { return m_sineHz; }

    // Runs pactl against this server; its standard output, or a null string on failure.
    QString pactl(const QStringList &arguments);
    // The index of the module that provides the named sink or source, or -1.
    int moduleOf(const QString &deviceName);
    // Unloads every output, the sine's feed included: the server is left without any sink.
    // Nothing restores that; tests do it last.
    bool removeAllOutputs();
    // Restores the default output and input and the defaults after a test removed or changed
    // them (the sine's feed and the keeper sink stay). Waits until a reloaded output runs in
    // real time.
    bool restoreDefaults();

    // Plays a sound file on the default output, returning once it has been played.
    bool play(const QString &file);

    // Records a source of this server (for example monitor()) as raw s16le, 16 kHz, mono.
    class Recording {
    public:
        ~Recording();
        // Ends the recording and returns the samples.
        QByteArray finish();

    private:
        friend class SoundServer;
        std::unique_ptr<QProcess> m_process;
    };
    std::unique_ptr<Recording> record(const QString &source);

private:
    bool outputSettled();
    // The "pactl list <kind>" block of one device, or an empty string.
    QString deviceListing(const QString &kind, const QString &deviceName);

    QTemporaryDir m_state;
    QString m_script;
    QString m_server;
    QString m_sink;
    QString m_source;
    QString m_feed;   // the null sink that the sine plays into; the source is its monitor
    QString m_keeper; // the sink of the loopbacks that keep the null sinks in real time
    int m_sineHz = 0;
    QString m_error;
    bool m_running = false;
};
