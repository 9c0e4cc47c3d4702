#include "Transcription.h"

#include "ConversationSegment.h"
#include "TranscriptSyntax.h"
#include "WavHeader.h"

#include "platform/AtomicFile.h"
#include "platform/BundleLocations.h"
#include "platform/FileStatus.h"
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

// Whether a track's file opens as audio and holds at least one frame. WAV files (what a
// recording writes) are judged by their header. Other accepted files count when they are not
// empty; FFmpeg judges them when they are converted.
bool hasAudioFrames(const QString &path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    if (const std::optional<bool> frames = WavHeader::hasAudioFrames(file))
        return *frames;
    return supportedSource(path) && file.size() > 0;
}

QString readUtf8(const QString &path) {
    const QByteArray bytes = FileStatus::readAll(path);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw SystemError::withText(
            QStringLiteral("Текст расшифровки не удалось прочитать: он не в кодировке UTF-8."),
            path);
    return text;
}

} // namespace

void transcribe(const QString &source, const QString &destination, bool replaceExisting,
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
    const QString samples = scratch.filePath(QStringLiteral("input.pcm"));
    const QString transcript = scratch.filePath(QStringLiteral("transcript.txt"));

    // Time-stamp compensation and output from zero keep the recognizer's times on the source's
    // time line.
    runTool(*ffmpeg, {QStringLiteral("-hide_banner"),
                      QStringLiteral("-loglevel"),
                      QStringLiteral("error"),
                      QStringLiteral("-nostdin"),
                      QStringLiteral("-n"),
                      QStringLiteral("-abort_on"),
                      QStringLiteral("empty_output"),
                      QStringLiteral("-protocol_whitelist"),
                      QStringLiteral("file"),
                      QStringLiteral("-f"),
                      *format,
                      QStringLiteral("-i"),
                      source,
                      QStringLiteral("-map"),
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
                      samples});

    QStringList arguments{samples, transcript};
    if (diarizeSpeakers)
        arguments.append(QStringLiteral("--diarize"));
    // Always with a handler: that is what marks the run as the recognizer's when it fails.
    runTool(recognizer, arguments, models, [&progress](int percent) {
        if (progress)
            progress(percent);
    });
    moveOutput(transcript, destination, replaceExisting);
}

void transcribeConversation(const QList<SpeakerTrack> &tracks, const QString &destination,
                            bool replaceExisting, const ProgressHandler &progress) {
    if (tracks.isEmpty())
        throw Failure(Failure::noAudio);
    checkOutput(tracks.first().source, destination, replaceExisting);
    const ScratchFolder scratch = ScratchFolder::beside(destination);

    const qint64 count = tracks.size();
    QList<ConversationSegment> segments;
    for (qint64 i = 0; i < count; ++i) {
        const SpeakerTrack &track = tracks[i];
        if (!hasAudioFrames(track.source))
            continue;
        const QString text = scratch.filePath(QStringLiteral("track-%1.txt").arg(i));
        try {
            transcribe(track.source, text, false, track.speaker == SpeakerTrack::Speaker::system,
                       [&](int percent) {
                           if (progress)
                               progress(int((i * 100 + percent) / count));
                       });
        } catch (const Failure &failure) {
            if (failure.kind() == Failure::noSpeech)
                continue;
            throw;
        }
        // The views point into this string: it must outlive the loop.
        const QString content = readUtf8(text);
        for (QStringView line : TranscriptSyntax::nonEmptyLines(content)) {
            if (auto segment = ConversationSegment::fromLine(line, track, int(i)))
                segments.append(std::move(*segment));
        }
    }
    if (segments.isEmpty())
        throw Failure(Failure::noSpeech);

    const QString merged = scratch.filePath(QStringLiteral("transcript.txt"));
    AtomicFile::write(merged, ConversationSegment::merge(std::move(segments)).toUtf8());
    moveOutput(merged, destination, replaceExisting);
    if (progress)
        progress(100);
}

} // namespace AudioExtraction
