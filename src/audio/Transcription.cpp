#include "Transcription.h"

#include "ConversationSegment.h"
#include "TranscriptSyntax.h"
#include "WavHeader.h"

#include "platform/AtomicFile.h"
#include "platform/BundleLocations.h"
#include "platform/FileStatus.h"
#include "platform/RegularFile.h"
#include "platform/ScratchFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

namespace AudioExtraction {

namespace {

const QString modelFile = QStringLiteral("model.int8.onnx");
const QString segmentationModel = QStringLiteral("diarization-segmentation.onnx");
const QString embeddingModel = QStringLiteral("diarization-embedding.onnx");

bool isReadableFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && FileStatus::isReadable(path);
}

// Whether the first audio stream of a track that is not WAV yields a packet, asked of the
// ffprobe beside FFmpeg with the input format the conversion forces; it reads the track as
// `name` in `scratch`. Without ffprobe a file that is not empty counts, and the conversion
// judges it.
bool probeFindsAudio(const QString &path, const QString &format, const ScratchFolder &scratch,
                     const QString &name) {
    const std::optional<QString> ffmpeg = locateFFmpeg();
    const std::optional<QString> ffprobe = ffmpeg ? locateFFprobe(*ffmpeg) : std::nullopt;
    if (!ffprobe)
        return QFileInfo(path).size() > 0;
    try {
        QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
        arguments += inputArguments(format, toolInput(scratch.handle(), path, name));
        arguments += {QStringLiteral("-select_streams"),
                      QStringLiteral("a:0"),
                      QStringLiteral("-read_intervals"),
                      QStringLiteral("%+#1"),
                      QStringLiteral("-show_entries"),
                      QStringLiteral("packet=stream_index"),
                      QStringLiteral("-of"),
                      QStringLiteral("csv=p=0")};
        return !runTool(*ffprobe, arguments, {}, {}, scratch.handle()).isEmpty();
    } catch (const LocalizedError &) {
        return false; // not readable as this format at all
    }
}

// Whether a track's file opens as audio and holds at least one frame, asked before any tool
// runs on it: a damaged track is skipped, it must not end the merge of the good one. A WAV file
// (what a recording writes) is judged by its header: the data chunk's size, cut to the bytes
// actually present, over the block size; one without a RIFF header is no audio. Other accepted
// files are asked of ffprobe, which reads them as `probeName` in `scratch`.
bool hasAudioFrames(const QString &path, const ScratchFolder &scratch, const QString &probeName) {
    const std::optional<QString> format = demuxer(path);
    if (!supportedSource(path) || !format)
        return false;
    if (*format != QLatin1String("wav"))
        return probeFindsAudio(path, *format, scratch, probeName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return WavHeader::hasAudioFrames(file).value_or(false);
}

QString readUtf8(const QString &path) {
    const QByteArray bytes = RegularFile::read(path, TranscriptSyntax::fileLimit);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw SystemError::withText(
            QStringLiteral("Текст расшифровки не удалось прочитать: он не в кодировке UTF-8."),
            path);
    return text;
}

} // namespace

void transcribe(const QString &source, const BeneathPath &destination, bool replaceExisting,
                bool diarizeSpeakers, const ProgressHandler &progress) {
    const std::optional<QString> format = demuxer(source);
    if (!supportedSource(source) || !format)
        throw Failure(Failure::transcriptionFailed,
                      QStringLiteral("Выберите поддерживаемый аудио- или видеофайл."));
    const std::optional<QString> ffmpeg = locateFFmpeg();
    if (!ffmpeg)
        throw Failure(Failure::missingFFmpeg);
    const QString recognizer = BundleLocations::auxiliaryExecutable(QStringLiteral("transcribe"));
    if (!QFileInfo::exists(recognizer))
        throw Failure(Failure::missingTranscription);
    const QString resources = BundleLocations::resource(QString());
    const QString models = BundleLocations::resource(QStringLiteral("GigaAM"));
    if (!QFileInfo(resources).isDir() || !FileStatus::exists(models + u'/' + modelFile))
        throw Failure(Failure::missingTranscription);
    if (diarizeSpeakers && (!isReadableFile(models + u'/' + segmentationModel) ||
                            !isReadableFile(models + u'/' + embeddingModel)))
        throw Failure(Failure::missingDiarization);

    checkOutput(source, destination, replaceExisting);
    const ScratchFolder scratch = ScratchFolder::beside(destination);
    // The tools see only fixed names in the scratch folder (see toolInput()).
    const QString samples = QStringLiteral("input.pcm");
    const QString transcript = QStringLiteral("transcript.txt");
    const QString input = toolInput(scratch.handle(), source, QStringLiteral("source"));

    // Time-stamp compensation and output from zero keep the recognizer's times on the source's
    // time line.
    QStringList conversion = ffmpegBaseArguments() + inputArguments(*format, input);
    conversion += {QStringLiteral("-map"),
                   QStringLiteral("0:a:0"),
                   QStringLiteral("-af"),
                   QStringLiteral("aresample=async=1:first_pts=0"),
                   QStringLiteral("-ac"),
                   QStringLiteral("1"),
                   QStringLiteral("-ar"),
                   QStringLiteral("16000"),
                   QStringLiteral("-c:a"),
                   QStringLiteral("pcm_s16le"),
                   QStringLiteral("-f"),
                   QStringLiteral("s16le"),
                   samples};
    runTool(*ffmpeg, conversion, {}, {}, scratch.handle());

    // The recognizer works in its models folder and reaches the scratch folder through its
    // descriptor.
    QStringList arguments{toolFile(samples), toolFile(transcript)};
    if (diarizeSpeakers)
        arguments.append(QStringLiteral("--diarize"));
    // Always with a handler: that is what marks the run as the recognizer's when it fails.
    runTool(
        recognizer, arguments, models,
        [&progress](int percent) {
            if (progress)
                progress(percent);
        },
        scratch.handle());
    moveOutput(scratch.place(transcript), destination, replaceExisting);
}

void transcribeConversation(const QList<SpeakerTrack> &tracks, const BeneathPath &destination,
                            bool replaceExisting, const ProgressHandler &progress) {
    if (tracks.isEmpty())
        throw Failure(Failure::noAudio);
    checkOutput(tracks.first().source, destination, replaceExisting);
    const ScratchFolder scratch = ScratchFolder::beside(destination);

    const qint64 count = tracks.size();
    QList<ConversationSegment> segments;
    for (qint64 i = 0; i < count; ++i) {
        const SpeakerTrack &track = tracks[i];
        if (!hasAudioFrames(track.source, scratch, QStringLiteral("track-%1").arg(i)))
            continue;
        const QString textName = QStringLiteral("track-%1.txt").arg(i);
        try {
            transcribe(track.source, scratch.place(textName), false,
                       track.speaker == SpeakerTrack::Speaker::system, [&](int percent) {
                           if (progress)
                               progress(int((i * 100 + percent) / count));
                       });
        } catch (const Failure &failure) {
            if (failure.kind() == Failure::noSpeech)
                continue;
            throw;
        }
        // The views point into this string: it must outlive the loop.
        const QString content = readUtf8(scratch.filePath(textName));
        for (QStringView line : TranscriptSyntax::nonEmptyLines(content)) {
            if (auto segment = ConversationSegment::fromLine(line, track, int(i)))
                segments.append(std::move(*segment));
        }
    }
    if (segments.isEmpty())
        throw Failure(Failure::noSpeech);

    const BeneathPath merged = scratch.place(QStringLiteral("transcript.txt"));
    AtomicFile::write(merged, ConversationSegment::merge(std::move(segments)).toUtf8());
    moveOutput(merged, destination, replaceExisting);
    if (progress)
        progress(100);
}

} // namespace AudioExtraction
