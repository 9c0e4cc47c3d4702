#pragma once

#include "AudioExtractionBatchOutcome.h"
#include "AudioExtractionFailure.h"
#include "AudioFormat.h"
#include "VideoFormat.h"

#include "platform/BeneathPath.h"
#include "platform/DirectoryHandle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Synchronous media operations through FFmpeg, ffprobe and the recognizer. Paths are absolute
// local file paths. Every call blocks until its tools have ended: run them in the background.
// Failures are AudioExtraction::Failure or SystemError.
namespace AudioExtraction {

// FFmpeg's input format for a path's extension (videos first, then audio), without file access.
std::optional<QString> demuxer(const QString &path);
// True when the path has a known extension and names a regular file.
bool supportedSource(const QString &path);

// ---- Running tools ----

// Called with each percentage a tool prints as "PROGRESS n", clamped to 0..100, on the thread
// that runs the tool.
using ProgressHandler = std::function<void(int)>;

// The executable FFmpeg: the bundle's own (libexec), else /usr/local/bin, /usr/bin, then the
// absolute entries of PATH in order. Searched anew on every call.
std::optional<QString> locateFFmpeg();
// The same search over explicit places: `bundled` (tried alone when executable), then
// `folders`, then the absolute entries of `pathVariable` (":"-separated).
std::optional<QString> locateFFmpeg(const QString &bundled, const QStringList &folders,
                                    const QString &pathVariable);
// "ffprobe" beside the given FFmpeg when it is an executable file; no other search.
std::optional<QString> locateFFprobe(const QString &ffmpeg);
// True for an executable regular file (symbolic links followed).
bool isExecutableFile(const QString &path);

// Names given to tools. A name of the user's never reaches a tool's command line: a line break
// in it would pass for a line of the tool's own output (FFmpeg repeats the names it was given in
// its messages), so a file named around "transcript-empty" could turn a failure into "no
// speech". Tools get fixed names in a folder of ours instead.

// Gives a tool the file at `source` as `name` in `folder` (a symbolic link to its absolute
// path). Returns `name`. Throws SystemError.
QString toolInput(const DirectoryHandle &folder, const QString &source, const QString &name);
// The path under which a tool run with a files folder (runTool) reaches `name` in that folder,
// whatever its working folder: the folder is the child's descriptor 3.
QString toolFile(const QString &name);
// The options every FFmpeg conversion starts with: no banner, errors only, no reading from
// stdin, never replacing a file, with `stopOnError` ending at the first decoding error, and a
// failure when nothing was written.
QStringList ffmpegBaseArguments(bool stopOnError = false);
// FFmpeg's or ffprobe's input `name` (from toolInput()) read as `demuxer`, from local files only.
QStringList inputArguments(const QString &demuxer, const QString &name);

// Runs a tool without a shell: stdin from /dev/null, stdout and stderr into one pipe read in
// 4096-byte chunks, working folder `directory` (or ours when empty). With `files` the child
// also gets that folder as descriptor 3 (see toolFile()), and as its working folder when
// `directory` is empty, so relative names in `arguments` are names in it. While it runs the
// child is registered for ending at quit. Returns the trimmed last 4096 bytes of its output on exit
// status 0. Otherwise throws, in this order: noAudio when a line of the output is FFmpeg's
// "matches no streams" report, noSpeech when a line is "transcript-empty", ffmpeg with the
// output (no progress handler), transcriptionFailed with the output less progress lines (with
// one). A tool that cannot be started throws SystemError.
QString runTool(const QString &executable, const QStringList &arguments,
                const QString &directory = {}, const ProgressHandler &progress = {},
                const std::optional<DirectoryHandle> &files = std::nullopt);

// How a failed run's output text is classified; `withProgress` says whether a progress handler
// was given. Always returns a Failure (never throws).
Failure classifyFailure(const QString &outputText, bool withProgress);

// ---- Output discipline for operations that write beside the user's data ----

// A destination is a place below a folder that is trusted as it stands (a plain path: its own
// folder): the folders below that one are entered without following symbolic links.

// Before any work: destinationExists when something exists at `destination` and replacing was
// not requested; sameFile when both paths name the same file once symbolic links are resolved.
void checkOutput(const QString &source, const BeneathPath &destination, bool replaceExisting);
// Moves a finished result into place by one rename: atomic replace with `replace`, else an
// exclusive rename that throws destinationExists when the name is taken meanwhile. Other
// failures: SystemError with the destination path.
void moveOutput(const BeneathPath &from, const BeneathPath &to, bool replace);

// ---- Extraction and previews ----

// The first audio stream of an accepted video as MP3 (libmp3lame 128k) or Ogg (copied when the
// stream is Opus or Vorbis, else libopus 96k), written through a scratch folder beside the
// destination.
void extract(const QString &source, const BeneathPath &destination, AudioFormat format,
             bool replaceExisting);
// Whether the first audio stream can go into Ogg unchanged: asks the ffprobe beside `ffmpeg`,
// run in `files` (runTool) when given; without one, only WebM is copied. Throws noAudio when
// ffprobe finds no audio stream.
bool canCopyToOGG(const QString &ffmpeg, VideoFormat videoFormat, const QStringList &inputArguments,
                  const std::optional<DirectoryHandle> &files = std::nullopt);
// The MP3 next to a video ("a.mp4" -> "a.mp3", or "a.mp4.mp3" with keepVideoExtension);
// never replaces a file and never throws.
BatchOutcome extractMP3Beside(const QString &video, bool keepVideoExtension);
// The path extractMP3Beside writes to.
QString mp3BesidePath(const QString &video, bool keepVideoExtension);
// A mono 16 kHz 64k MP3 clip of any accepted audio or video file, cut in a private temporary
// folder that is removed afterwards; returns its bytes.
QByteArray previewAudio(const QString &source, double start, double duration);

} // namespace AudioExtraction
