/*
 * Builds and runs the FFmpeg command lines that pull a video's first audio stream into its own
 * file or cut a short preview clip. Both jobs link the source into a scratch folder under a fixed
 * name, run the tool there and take the result only after runTool() returns without throwing.
 * extract() then renames the result to its destination, while previewAudio() reads it into memory.
 * extractMP3Beside() wraps extract() for batches and turns its exceptions into outcomes.
 */
#include "AudioExtraction.h"

#include "platform/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace AudioExtraction {

namespace {

// Callers ask for FFmpeg before they create a scratch folder, so a missing tool leaves nothing
// behind on disk.
QString requireFFmpeg() {
    if (auto ffmpeg = locateFFmpeg())
        return *ffmpeg;
    throw Failure(Failure::missingFFmpeg);
}

// "%.6f" whatever the user's language: QString::number always writes a full stop.
QString seconds(double value) {
    return QString::number(value, 'f', 6);
}

} // namespace

bool canCopyToOGG(const QString &ffmpeg, VideoFormat videoFormat, const QStringList &inputArguments,
                  const std::optional<DirectoryHandle> &files) {
    // Without ffprobe the container decides: WebM audio is Vorbis or Opus, which Ogg can hold as
    // it is.
    const auto ffprobe = locateFFprobe(ffmpeg);
    if (!ffprobe)
        return videoFormat == VideoFormat::webm;
    // runTool() returns stdout and stderr together, so messages are limited to errors, and csv=p=0
    // prints the bare codec name. The output can then be compared directly with "opus".
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    arguments += inputArguments;
    arguments += {
        QStringLiteral("-select_streams"),   QStringLiteral("a:0"), QStringLiteral("-show_entries"),
        QStringLiteral("stream=codec_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0")};
    const QString codec = runTool(*ffprobe, arguments, {}, {}, files);
    if (codec.isEmpty())
        throw Failure(Failure::noAudio);
    return codec == QLatin1String("opus") || codec == QLatin1String("vorbis");
}

void extract(const QString &source, const BeneathPath &destination, AudioFormat format,
             bool replaceExisting) {
    const auto videoFormat = VideoFormat::fromFile(source);
    if (!videoFormat)
        throw Failure(Failure::unsupportedVideo);
    const QString ffmpeg = requireFFmpeg();
    checkOutput(source, destination, replaceExisting);
    // An extraction of an earlier run that ended without cleaning up (a crash, a kill) may have
    // left its folder beside the user's files.
    try {
        // A SystemError from this cleanup does not stop the extraction. It runs before this call
        // creates a scratch folder of its own.
        ScratchFolder::removeAbandoned(destination.openBase());
    } catch (const SystemError &) {
    }
    // Being beside the destination keeps the final rename within one file system, which a rename
    // cannot cross.
    const ScratchFolder scratch = ScratchFolder::beside(destination);
    // The tools see only fixed names in the scratch folder (see toolInput()).
    const QString output = QStringLiteral("audio.") + format.rawValue();
    // The same input arguments serve ffprobe and FFmpeg, since both run with the scratch folder as
    // their files folder.
    const QStringList input = inputArguments(
        videoFormat->demuxer(), toolInput(scratch.handle(), source, QStringLiteral("source")));
    QStringList codec;
    if (format == AudioFormat::mp3) {
        codec = {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                 QStringLiteral("128k")};
    } else if (canCopyToOGG(ffmpeg, *videoFormat, input, scratch.handle())) {
        codec = {QStringLiteral("-c:a"), QStringLiteral("copy")};
    } else {
        // The filter mixes a track with more channels, such as 5.1, down to stereo. It belongs to
        // this branch alone because FFmpeg cannot filter a stream it copies.
        codec = {QStringLiteral("-c:a"), QStringLiteral("libopus"),
                 QStringLiteral("-b:a"), QStringLiteral("96k"),
                 QStringLiteral("-af"),  QStringLiteral("aformat=channel_layouts=mono|stereo")};
    }

    // Stopping at the first decoding error makes a damaged video fail instead of leaving a partial
    // track to be moved into place.
    QStringList arguments = ffmpegBaseArguments(true);
    arguments += input;
    // 0:a:0 is the stream canCopyToOGG() examined. The -1 values drop the source's metadata and
    // chapters.
    arguments +=
        {QStringLiteral("-map"), QStringLiteral("0:a:0"),         QStringLiteral("-map_metadata"),
         QStringLiteral("-1"),   QStringLiteral("-map_chapters"), QStringLiteral("-1")};
    arguments += codec;
    // No output format is given, so FFmpeg picks the container from this name's extension.
    arguments.append(output);
    runTool(ffmpeg, arguments, {}, {}, scratch.handle());
    // The name may have been taken since checkOutput() while the tool ran, so the replace choice
    // is applied again here.
    moveOutput(scratch.place(output), destination, replaceExisting);
}

QString mp3BesidePath(const QString &video, bool keepVideoExtension) {
    const QString suffix = QFileInfo(video).suffix();
    if (keepVideoExtension || suffix.isEmpty())
        return video + QStringLiteral(".mp3");
    // For "a.mp4" this keeps 5 - 3 = 2 characters, "a.", and appends "mp3". The dot comes from the
    // original name.
    return video.left(video.size() - suffix.size()) + QStringLiteral("mp3");
}

// Without keepVideoExtension, "a.mp4" and "a.mov" share the target "a.mp3", so the second of them
// is reported as skipped.
BatchOutcome extractMP3Beside(const QString &video, bool keepVideoExtension) {
    const QString destination = mp3BesidePath(video, keepVideoExtension);
    try {
        extract(video, destination, AudioFormat::mp3, false);
        return BatchOutcome::savedTo(destination);
    } catch (const Failure &failure) {
        // A taken name can surface from the early check or from the final rename; both count as
        // skipped, not failed.
        if (failure.kind() == Failure::destinationExists)
            return BatchOutcome::skippedName();
        return BatchOutcome::failedWith(failure.localizedDescription());
    } catch (const LocalizedError &error) {
        return BatchOutcome::failedWith(error.localizedDescription());
    } catch (const std::exception &error) {
        return BatchOutcome::failedWith(QString::fromUtf8(error.what()));
    }
}

QByteArray previewAudio(const QString &source, double start, double duration) {
    const auto inputFormat = demuxer(source);
    if (!supportedSource(source) || !inputFormat)
        throw Failure(Failure::noAudio);
    const QString ffmpeg = requireFFmpeg();
    // A fresh UUID gives each call its own folder, so previews running at the same time do not
    // collide.
    const ScratchFolder folder =
        ScratchFolder::create(QDir::tempPath() + QStringLiteral("/tessaly-preview-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // The tool sees only fixed names in the folder (see toolInput()).
    const QString output = QStringLiteral("preview.mp3");
    const QString input = toolInput(folder.handle(), source, QStringLiteral("source"));
    QStringList arguments = ffmpegBaseArguments();
    // -ss stands before -i, so FFmpeg seeks in the input, and -t after it limits the length of the
    // output. A start of 12.5 and a duration of 10 cover seconds 12.5 to 22.5 of the source.
    arguments += {QStringLiteral("-protocol_whitelist"),
                  QStringLiteral("file"),
                  QStringLiteral("-f"),
                  *inputFormat,
                  QStringLiteral("-ss"),
                  seconds(start),
                  QStringLiteral("-i"),
                  input,
                  QStringLiteral("-t"),
                  seconds(duration),
                  QStringLiteral("-map"),
                  QStringLiteral("0:a:0"),
                  QStringLiteral("-map_metadata"),
                  QStringLiteral("-1"),
                  QStringLiteral("-ac"),
                  QStringLiteral("1"),
                  QStringLiteral("-ar"),
                  QStringLiteral("16000"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("libmp3lame"),
                  QStringLiteral("-b:a"),
                  QStringLiteral("64k"),
                  output};
    runTool(ffmpeg, arguments, {}, {}, folder.handle());
    // The clip is read whole while the folder still exists; locals are destroyed in reverse order,
    // so the file closes before the folder object goes.
    QFile clip(folder.filePath(output));
    if (!clip.open(QIODevice::ReadOnly))
        throw SystemError::withText(clip.errorString(), folder.filePath(output));
    return clip.readAll();
}

} // namespace AudioExtraction
