/*
 * Builds ffmpeg command lines for small media files, runs them and reads facts back from such
 * files. create() turns a kind into a recipe, encodes a master the first time its combination of
 * kind, length and tone is asked for, and gives each caller a copy; createPulses() encodes
 * straight to its target on each call. External programs go through run(), which throws when one
 * fails. The cache of masters is shared by the whole process and guarded by one mutex.
 */
#include "MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

struct Recipe {
    const char *extension;
    bool video;
    // Also decides whether create() adds an audio input at all, so an empty list gives a file
    // without an audio stream, not a silent one.
    QStringList codec; // audio codec options; empty: no audio
    QStringList videoCodec;
};

Recipe recipe(MediaFixtures::Kind kind) {
    const QStringList mpeg4{"-c:v", "mpeg4", "-q:v", "10"};
    const QStringList vp8{"-c:v", "libvpx", "-deadline", "realtime", "-b:v", "50k"};
    switch (kind) {
    case MediaFixtures::mp3:
        return {"mp3", false, {"-c:a", "libmp3lame", "-b:a", "64k"}, {}};
    case MediaFixtures::wav:
        return {"wav", false, {"-c:a", "pcm_s16le", "-ar", "16000", "-ac", "1"}, {}};
    case MediaFixtures::m4a:
        return {"m4a", false, {"-c:a", "aac", "-b:a", "64k"}, {}};
    case MediaFixtures::oggVorbis:
        return {"ogg", false, {"-c:a", "libvorbis"}, {}};
    case MediaFixtures::opus:
        return {"opus", false, {"-c:a", "libopus", "-b:a", "32k"}, {}};
    case MediaFixtures::flac:
        return {"flac", false, {"-c:a", "flac"}, {}};
    case MediaFixtures::webmOpus:
        return {"webm", true, {"-c:a", "libopus", "-b:a", "32k"}, vp8};
    case MediaFixtures::webmVorbis:
        return {"webm", true, {"-c:a", "libvorbis"}, vp8};
    case MediaFixtures::mp4Aac:
        return {"mp4", true, {"-c:a", "aac", "-b:a", "64k"}, mpeg4};
    case MediaFixtures::movAac:
        return {"mov", true, {"-c:a", "aac", "-b:a", "64k"}, mpeg4};
    case MediaFixtures::mkvMp3:
        return {"mkv", true, {"-c:a", "libmp3lame", "-b:a", "64k"}, mpeg4};
    case MediaFixtures::mkvOpus:
        return {"mkv", true, {"-c:a", "libopus", "-b:a", "32k"}, mpeg4};
    case MediaFixtures::aviMp3:
        return {"avi", true, {"-c:a", "libmp3lame", "-b:a", "64k"}, mpeg4};
    case MediaFixtures::mp4NoAudio:
        return {"mp4", true, {}, mpeg4};
    case MediaFixtures::webmNoAudio:
        return {"webm", true, {}, vp8};
    }
    // Reached only by a value outside the listed kinds, since each case returns.
    throw std::logic_error("unknown media kind");
}

// Returns standard output and error together, trimmed. Callers that parse the result therefore ask
// the program to print errors only.
QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // The wait of two minutes also returns false when the program could not start. The exit code
    // means something only after a normal exit, so that is checked first.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(
            (program + u' ' + arguments.join(u' ') + u'\n' + QString::fromUtf8(process.readAll()))
                .toStdString());
    return QString::fromUtf8(process.readAll()).trimmed();
}

// Encoded files of this process, keyed by their recipe; copied on every request.
QMutex cacheMutex;
QHash<QString, QString> cache;

// Made on first use, and removed with its masters when the process exits normally.
QTemporaryDir &cacheDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/corvane-media-XXXXXX"));
    return dir;
}

} // namespace

QString MediaFixtures::ffmpeg() {
    const QString path = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (path.isEmpty())
        throw std::runtime_error("ffmpeg is not installed");
    return path;
}

QString MediaFixtures::ffprobe() {
    const QString path = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (path.isEmpty())
        throw std::runtime_error("ffprobe is not installed");
    return path;
}

QString MediaFixtures::create(Kind kind, const QString &path, double seconds, int frequency) {
    const Recipe r = recipe(kind);
    // A wav of 2 seconds at 440 Hz gets the key "1-2-440", which also names its master,
    // "1-2-440.wav".
    const QString key = QStringLiteral("%1-%2-%3").arg(int(kind)).arg(seconds).arg(frequency);
    // Held through encoding and copying, so a second thread asking for the same file waits for the
    // finished master instead of encoding over it.
    QMutexLocker lock(&cacheMutex);
    QString master = cache.value(key);
    if (master.isEmpty()) {
        master = cacheDir().filePath(key + u'.' + QLatin1String(r.extension));
        const QString length = QString::number(seconds, 'f', 3);
        QStringList arguments{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        if (r.video)
            arguments += {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=" + length};
        if (!r.codec.isEmpty()) {
            const QString source =
                frequency > 0
                    ? QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2")
                          .arg(frequency)
                          .arg(length)
                    : QStringLiteral("anullsrc=r=44100:cl=mono,atrim=duration=%1").arg(length);
            arguments += {"-f", "lavfi", "-i", source};
        }
        if (r.video)
            arguments += r.videoCodec;
        arguments += r.codec;
        arguments += {"-shortest", master};
        run(ffmpeg(), arguments);
        // Entered only after run() has returned: a failed encoding leaves no entry, and the next
        // request tries again, with -y overwriting any partial file.
        cache.insert(key, master);
    }
    // QFile::copy refuses to replace an existing file.
    QFile::remove(path);
    if (!QFile::copy(master, path))
        throw std::runtime_error(("cannot copy a media fixture to " + path).toStdString());
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                               QFile::ReadOther);
    return path;
}

QByteArray MediaFixtures::emptyWav() {
    QByteArray wave;
    const auto le32 = [&wave](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wave.append(char(v >> (8 * i) & 0xFF));
    };
    const auto le16 = [&wave](quint16 v) {
        wave.append(char(v & 0xFF));
        wave.append(char(v >> 8));
    };
    wave.append("RIFF");
    // The bytes after this field: 4 for "WAVE", 24 for the format chunk and 8 for the data chunk's
    // header, so 36 of the 44.
    le32(36);
    wave.append("WAVEfmt ");
    le32(16);
    le16(1);         // PCM
    le16(1);         // mono
    le32(48000);     // rate
    le32(48000 * 2); // bytes per second
    le16(2);         // block size
    le16(16);        // bits
    wave.append("data");
    le32(0);
    return wave;
}

// With a delay of 0.5, t=0.4 is silent, t=0.7 sounds because 0.2 is below 0.3, and t=1.0 is silent
// again until 1.5. The single quotes are for ffmpeg's filter parser, which would otherwise split
// the expression at its commas.
QString MediaFixtures::createPulses(const QString &path, double seconds, int frequency,
                                    double delay) {
    // The expression is worked out per sample, so every pulse starts and ends sharply.
    const QString source =
        QStringLiteral("aevalsrc='if(gte(t,%1)*lt(mod(t-%1,1),0.3),0.5*sin(2*PI*%2*t),0)'"
                       ":s=16000:d=%3")
            .arg(QString::number(delay, 'f', 3))
            .arg(frequency)
            .arg(QString::number(seconds, 'f', 3));
    QFile::remove(path);
    run(ffmpeg(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   source, "-c:a", "pcm_s16le", "-ac", "1", path});
    return path;
}

QString MediaFixtures::audioCodec(const QString &path) {
    return run(ffprobe(), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name", "-of", "csv=p=0", path});
}

// Text that is no number, such as "N/A", gives -1; a file ffprobe cannot open throws from run()
// instead.
double MediaFixtures::duration(const QString &path) {
    bool ok = false;
    const double value =
        run(ffprobe(), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
            .toDouble(&ok);
    return ok ? value : -1;
}

// The result keeps the "MD5=" prefix ffmpeg prints, so compare it with another digest from here. A
// file without audio throws, since the mapping finds no stream.
QString MediaFixtures::audioPacketDigest(const QString &path) {
    return run(ffmpeg(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-map",
                          "0:a:0", "-c", "copy", "-f", "md5", "-"});
}
