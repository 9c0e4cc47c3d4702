/*
 * Tests extracting audio from videos and cutting short preview clips, in two layers. Fake ffmpeg
 * and ffprobe programs record their arguments, working folder and number of runs, which pins down
 * exact command lines, early refusals and reactions to failing tools; real FFmpeg then runs on
 * generated media to show that the results are playable audio of the right codec and length.
 * Nearly every test also compares the folder's content before and after, because scratch folders
 * and half-written files must not stay behind. The whole run shares one private temporary folder,
 * set up first and checked after each test.
 */
#include "FakeTool.h"
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestBundle.h"
#include "TestEnvironment.h"
#include "Thrown.h"
#include "audio/AudioExtraction.h"
#include "platform/ChildProcessRegistry.h"
#include "platform/ScratchFolder.h"

#include <QDir>
#include <QtTest>

#include <csignal>
#include <memory>

using AudioExtraction::BatchOutcome;
using AudioExtraction::Failure;

namespace {
// With -n FFmpeg never overwrites a file, with -nostdin it does not read the terminal, and -xerror
// and -abort_on turn errors and an empty result into a failing exit code that the caller can see.
const QStringList extractHead{"-hide_banner", "-loglevel", "error",     "-nostdin",
                              "-n",           "-xerror",   "-abort_on", "empty_output"};
// Takes only the first audio stream and drops metadata and chapters, so nothing but the sound goes
// from the video into the result.
const QStringList extractMaps{"-map", "0:a:0", "-map_metadata", "-1", "-map_chapters", "-1"};

// Options placed before -i apply to the input. The whitelist lets FFmpeg open local files only,
// even if the media refers to other addresses, and -f fixes the demuxer so that FFmpeg does not
// guess it from the content.
QStringList input(const QString &demuxer, const QString &source) {
    return {"-protocol_whitelist", "file", "-f", demuxer, "-i", source};
}

// A bundle with fake ffmpeg (writing its output file) and, optionally, a fake ffprobe.
struct FakeTools {
    // Must stay the first member: members are initialised in order of declaration, and ffmpeg
    // needs the bundle's folder for its own initialiser.
    TestBundle bundle;
    FakeTool ffmpeg{bundle.libexecDir(), QStringLiteral("ffmpeg")};
    // Null when the test plays an installation without ffprobe; use probeRuns() where either case
    // may apply.
    std::unique_ptr<FakeTool> ffprobe;

    // The codec text is what the fake ffprobe prints. Without a probe it is not used.
    explicit FakeTools(bool withProbe, const QByteArray &codec = {}) {
        ffmpeg.setWritesLastArgument("extracted");
        if (withProbe) {
            ffprobe = std::make_unique<FakeTool>(bundle.libexecDir(), QStringLiteral("ffprobe"));
            ffprobe->setOutput(codec);
        }
    }
    // Gives 0 when there is no ffprobe at all, so that callers can compare the count without
    // looking at the pointer.
    int probeRuns() const { return ffprobe ? ffprobe->runCount() : 0; }
};
} // namespace

class AudioExtractionTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_tmp;

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // Previews work in the temporary folder: give this process one of its own, so that
        // checking it for leftovers is not disturbed by other tests running at the same time.
        m_tmp = std::make_unique<TempFolder>();
        qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
        // Confirms that Qt really follows the variable. Otherwise cleanup() would watch a folder
        // in which no preview is ever made, and would pass for nothing.
        QCOMPARE(QDir::tempPath(), m_tmp->path());
    }
    // No preview folder outlives its call, whatever the outcome.
    void cleanup() {
        // Runs after every data row, so a leftover is reported with the row that caused it.
        QCOMPARE(TempFolder::entries(m_tmp->path()).filter(QStringLiteral("tessaly-preview-")),
                 QStringList());
    }
    void cleanupTestCase() {
        // The variable goes first, so that it never names a folder that has already been removed.
        qunsetenv("TMPDIR");
        m_tmp.reset();
    }

    // ---- exact command lines (fake tools) ----

    void extractArguments_data() {
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("withProbe");
        QTest::addColumn<QByteArray>("codec"); // what ffprobe prints
        QTest::addColumn<QStringList>("codecArguments");
        // MP3 output is always encoded anew; only Ogg output has a copying variant.
        const QStringList mp3{"-c:a", "libmp3lame", "-b:a", "128k"};
        const QStringList copy{"-c:a", "copy"};
        // The filter reduces the sound to mono or stereo, so that surround layouts which libopus
        // does not take cannot make the encoding fail.
        const QStringList opus{"-c:a", "libopus", "-b:a",
                               "96k",  "-af",     "aformat=channel_layouts=mono|stereo"};
        // A probe is present and would answer, but its answer cannot change anything for MP3, so
        // it must not be started.
        QTest::newRow("mp3 never asks ffprobe") << "talk.mp4"
                                                << "mp3" << true << QByteArray("aac\n") << mp3;
        // This answer ends with a line break and the one for vorbis does not; both must be
        // recognised.
        QTest::newRow("ogg copies opus") << "talk.webm"
                                         << "ogg" << true << QByteArray("opus\n") << copy;
        QTest::newRow("ogg copies vorbis") << "talk.mkv"
                                           << "ogg" << true << QByteArray("vorbis") << copy;
        QTest::newRow("ogg re-encodes aac") << "talk.mp4"
                                            << "ogg" << true << QByteArray("aac\n") << opus;
        // The codec name is compared exactly. An unfamiliar spelling leads to encoding, which
        // works for any codec, and not to a copy that might not fit into Ogg.
        QTest::newRow("ogg re-encodes Opus spelled otherwise")
            << "talk.webm"
            << "ogg" << true << QByteArray("OPUS") << opus;
        // WebM holds only Opus or Vorbis sound, and both may be copied into Ogg, so the extension
        // is enough here. Matroska can hold any codec, hence the next row encodes.
        QTest::newRow("without ffprobe webm is copied") << "talk.webm"
                                                        << "ogg" << false << QByteArray() << copy;
        QTest::newRow("without ffprobe mkv is re-encoded")
            << "talk.mkv"
            << "ogg" << false << QByteArray() << opus;
        QTest::newRow("upper-case extension") << "Talk.MOV"
                                              << "mp3" << false << QByteArray() << mp3;
    }
    // Runs one extraction with fake tools and checks everything they were given: the arguments,
    // the working folder, whether ffprobe was asked, and what lies beside the video afterwards.
    void extractArguments() {
        QFETCH(QString, sourceName);
        QFETCH(QString, format);
        QFETCH(bool, withProbe);
        QFETCH(QByteArray, codec);
        QFETCH(QStringList, codecArguments);
        FakeTools tools(withProbe, codec);
        TempFolder dir;
        const QString source = dir.write(sourceName, "video");
        const QString destination = dir.filePath(QStringLiteral("out.") + format);

        AudioExtraction::extract(source, destination, *AudioFormat::fromRawValue(format), false);

        // Taken from the code under test, so this test checks only where the demuxer goes. The
        // names themselves are spelled out in the rows of previewArguments().
        const QString demuxer = *AudioExtraction::demuxer(source);
        QCOMPARE(tools.ffmpeg.runCount(), 1);
        const QStringList arguments = tools.ffmpeg.lastArguments();
        // Fixed names in the scratch folder, the tool's working folder, which lay beside the
        // destination; the source is there as a link.
        const QString output = QStringLiteral("audio.") + format;
        // The scratch folder lies in the destination's own folder, so the finished file can be
        // renamed into place and no partly written file ever has the final name.
        const QString scratch = tools.ffmpeg.lastWorkingDirectory();
        QCOMPARE(QFileInfo(scratch).absolutePath(), dir.path());
        QVERIFY(QFileInfo(scratch).fileName().startsWith(QLatin1String(".corvane-work-")));
        QCOMPARE(arguments, extractHead + input(demuxer, QStringLiteral("source")) + extractMaps +
                                codecArguments + QStringList{output});
        // 8 leading arguments, 6 for the input, 6 for the mapping and 1 for the output make 21;
        // the codec adds 4 for MP3, 2 for a copy and 6 for Opus.
        QCOMPARE(arguments.size(), 21 + codecArguments.size());
        // The probe is asked once, only for Ogg and only if it exists.
        if (withProbe && format == QLatin1String("ogg")) {
            QCOMPARE(tools.ffprobe->runCount(), 1);
            const QStringList probe = QStringList{"-v", "error"} +
                                      input(demuxer, QStringLiteral("source")) +
                                      QStringList{"-select_streams",   "a:0", "-show_entries",
                                                  "stream=codec_name", "-of", "csv=p=0"};
            QCOMPARE(tools.ffprobe->lastArguments(), probe);
            // Both tools work in one scratch folder, so the link named "source" serves them both.
            QCOMPARE(tools.ffprobe->lastWorkingDirectory(), scratch);
        } else {
            QCOMPARE(tools.probeRuns(), 0);
        }
        QCOMPARE(TempFolder::read(destination), QByteArray("extracted"));
        // Sorted because the order depends on the row: "Talk.MOV" comes before "out.mp3", but
        // "talk.mp4" after it.
        QStringList expected{QFileInfo(destination).fileName(), sourceName};
        expected.sort();
        QCOMPARE(dir.entries(), expected); // no scratch folder left
    }

    // Times are written in seconds with six decimals, 61.3 as "61.300000". The demuxer is named
    // after the container family, so m4a goes to mov and opus to ogg.
    void previewArguments_data() {
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("demuxer");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<QString>("durationText");
        QTest::newRow("full stop whatever the locale") << "meeting.mp4" << 61.3 << 2.75 << "mov"
                                                       << "61.300000"
                                                       << "2.750000";
        QTest::newRow("wav") << "audio.wav" << 0.0 << 23.0 << "wav"
                             << "0.000000"
                             << "23.000000";
        QTest::newRow("m4a") << "memo.m4a" << 12.5 << 0.5 << "mov"
                             << "12.500000"
                             << "0.500000";
        QTest::newRow("opus") << "voice.opus" << 3600.25 << 1.0 << "ogg"
                              << "3600.250000"
                              << "1.000000";
    }
    void previewArguments() {
        QFETCH(QString, sourceName);
        QFETCH(double, start);
        QFETCH(double, duration);
        QFETCH(QString, demuxer);
        QFETCH(QString, startText);
        QFETCH(QString, durationText);
        // A precondition of the first row: only under a locale with a decimal comma would number
        // formatting that follows the locale give "61,300000" and so fail the test.
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(",")); // the tests' Russian locale
        FakeTools tools(false);
        // Replaces the text set by the FakeTools constructor, so the bytes returned below can only
        // come from this clip file.
        tools.ffmpeg.setWritesLastArgument("clip bytes");
        TempFolder dir;
        const QString source = dir.write(sourceName, "media");

        QCOMPARE(AudioExtraction::previewAudio(source, start, duration), QByteArray("clip bytes"));

        const QStringList arguments = tools.ffmpeg.lastArguments();
        // Fixed names in the private folder, the tool's working folder.
        const QString folder = tools.ffmpeg.lastWorkingDirectory();
        QCOMPARE(QFileInfo(folder).absolutePath(), QDir::tempPath());
        QVERIFY(QFileInfo(folder).fileName().startsWith(QLatin1String("tessaly-preview-")));
        // The prefix has 16 characters and 36 follow it, 52 in all.
        QCOMPARE(QFileInfo(folder).fileName().size(), 16 + 36);
        // Here -ss stands before -i and seeks in the source, while -t stands after it and limits
        // the output: 61.3 and 2.75 give the stretch from 61.3 to 64.05 seconds. The clip is mono
        // at 16 kHz, and unlike an extraction it runs without -xerror.
        QCOMPARE(arguments, (QStringList{"-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-nostdin",
                                         "-n",
                                         "-abort_on",
                                         "empty_output",
                                         "-protocol_whitelist",
                                         "file",
                                         "-f",
                                         demuxer,
                                         "-ss",
                                         startText,
                                         "-i",
                                         "source",
                                         "-t",
                                         durationText,
                                         "-map",
                                         "0:a:0",
                                         "-map_metadata",
                                         "-1",
                                         "-ac",
                                         "1",
                                         "-ar",
                                         "16000",
                                         "-c:a",
                                         "libmp3lame",
                                         "-b:a",
                                         "64k",
                                         "preview.mp3"}));
        QCOMPARE(arguments.size(), 30);
        // cleanup() checks that the private folder is gone.
    }

    // ---- checks before any tool starts ----

    void checksBeforeTools_data() {
        QTest::addColumn<QString>("setup"); // see below
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("probeRuns");
        QTest::newRow("audio file is no video")
            << "audio-source"
            << "mp3" << true << int(Failure::unsupportedVideo) << 0;
        QTest::newRow("folder named like a video")
            << "folder-source"
            << "mp3" << true << int(Failure::unsupportedVideo) << 0;
        QTest::newRow("missing source") << "missing-source"
                                        << "ogg" << true << int(Failure::unsupportedVideo) << 0;
        QTest::newRow("destination taken")
            << "taken"
            << "mp3" << false << int(Failure::destinationExists) << 0;
        // QFile::exists() follows links and reports false for a dangling one, so the name counts
        // as taken only if the link itself is looked at.
        QTest::newRow("destination is a dangling link")
            << "dangling"
            << "ogg" << false << int(Failure::destinationExists) << 0;
        QTest::newRow("same file") << "same"
                                   << "mp3" << true << int(Failure::sameFile) << 0;
        QTest::newRow("same file through a link") << "same-link"
                                                  << "mp3" << true << int(Failure::sameFile) << 0;
        // Neither path is a link as a whole; only a folder on the way is. Comparing the path texts
        // or looking at the last component would miss that both name one file.
        QTest::newRow("same file through a linked folder")
            << "same-folder-link"
            << "ogg" << true << int(Failure::sameFile) << 0;
        // The one row that gets as far as a tool: ffprobe runs once and prints nothing, and FFmpeg
        // is not started after that.
        QTest::newRow("ffprobe finds no audio") << "no-audio"
                                                << "ogg" << false << int(Failure::noAudio) << 1;
    }
    void checksBeforeTools() {
        QFETCH(QString, setup);
        QFETCH(QString, format);
        QFETCH(bool, replace);
        QFETCH(int, kind);
        QFETCH(int, probeRuns);
        // An empty answer is how ffprobe reports a video without an audio stream. Only the last
        // row gets far enough to read it.
        FakeTools tools(true, "");
        TempFolder dir;
        // The ordinary case, which the branches below change. The row "no-audio" matches none of
        // them and keeps it as it is.
        QString source = dir.write(QStringLiteral("talk.mp4"), "video");
        QString destination = dir.filePath(QStringLiteral("talk.") + format);
        if (setup == QLatin1String("audio-source"))
            source = dir.write(QStringLiteral("voice.mp3"), "audio");
        else if (setup == QLatin1String("folder-source"))
            source = dir.mkdir(QStringLiteral("clip.mp4"));
        else if (setup == QLatin1String("missing-source"))
            source = dir.filePath(QStringLiteral("gone.mp4"));
        else if (setup == QLatin1String("taken"))
            dir.write(QStringLiteral("talk.mp3"), "old");
        else if (setup == QLatin1String("dangling"))
            QFile::link(dir.filePath(QStringLiteral("nowhere")), destination);
        else if (setup == QLatin1String("same"))
            destination = source;
        else if (setup == QLatin1String("same-link")) {
            destination = dir.filePath(QStringLiteral("link.mp4"));
            QFile::link(source, destination);
        } else if (setup == QLatin1String("same-folder-link")) {
            QFile::link(dir.path(), dir.filePath(QStringLiteral("alias")));
            destination = dir.filePath(QStringLiteral("alias/talk.mp4"));
        }
        // Taken after the setup, so links and files made for the row count as present and only
        // traces of the call itself make a difference.
        const QStringList before = dir.entries();
        const QByteArray sourceBytes = TempFolder::read(source);

        const auto failure = thrown<Failure>([&] {
            AudioExtraction::extract(source, destination, *AudioFormat::fromRawValue(format),
                                     replace);
        });
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), kind);
        // Every refusal must come before FFmpeg is started.
        QCOMPARE(tools.ffmpeg.runCount(), 0);
        QCOMPARE(tools.probeRuns(), probeRuns);
        QCOMPARE(dir.entries(), before); // nothing written, no scratch folder left
        QCOMPARE(TempFolder::read(source), sourceBytes);
        if (setup == QLatin1String("taken"))
            QCOMPARE(TempFolder::read(destination), QByteArray("old"));
    }

    // Previews report everything they can't use as noAudio, whether the file is missing, is a
    // folder, or has an extension that stands for no media.
    void previewRefusals_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("text file") << "notes.txt";
        QTest::newRow("missing file") << "gone.wav";
        QTest::newRow("folder") << "folder.mp3";
        QTest::newRow("no extension") << "recording";
    }
    void previewRefusals() {
        QFETCH(QString, name);
        FakeTools tools(false);
        TempFolder dir;
        dir.write(QStringLiteral("notes.txt"), "text");
        dir.write(QStringLiteral("recording"), "data");
        dir.mkdir(QStringLiteral("folder.mp3"));
        const auto failure =
            thrown<Failure>([&] { AudioExtraction::previewAudio(dir.filePath(name), 1.0, 2.0); });
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Failure::noAudio);
        QCOMPARE(tools.ffmpeg.runCount(), 0);
    }

    // ---- failures of the tools ----

    void toolFailures_data() {
        // A fourth value, "no-file", stands for a tool that reports success and writes nothing.
        QTest::addColumn<QString>("how"); // output, signal, start
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("kind"); // -1: system error
        QTest::addColumn<QString>("payload");
        // The exit code is the same as in the next row; only FFmpeg's message tells a missing
        // audio stream from other errors.
        QTest::newRow("no audio stream")
            << "output" << QByteArray("Stream map '0:a:0' matches no streams.\n")
            << int(Failure::noAudio) << "";
        // Any other message is passed on as the payload, without its final line break.
        QTest::newRow("other failure") << "output" << QByteArray("Invalid data found\n")
                                       << int(Failure::ffmpeg) << "Invalid data found";
        QTest::newRow("killed") << "signal" << QByteArray() << int(Failure::ffmpeg) << "";
        QTest::newRow("cannot start") << "start" << QByteArray() << -1 << "";
        QTest::newRow("success without output file") << "no-file" << QByteArray() << -1 << "";
    }
    void toolFailures() {
        QFETCH(QString, how);
        QFETCH(QByteArray, output);
        QFETCH(int, kind);
        QFETCH(QString, payload);
        FakeTools tools(false);
        TempFolder dir;
        const QString source = dir.write(QStringLiteral("talk.webm"), "video");
        const QString destination = dir.write(QStringLiteral("kept.ogg"), "previous");
        tools.ffmpeg.setOutput(output);
        // The default for the rows. The branches below replace it where the tool is killed, cannot
        // start or has to succeed.
        tools.ffmpeg.setExitCode(1);
        if (how == QLatin1String("signal"))
            tools.ffmpeg.setSignal(SIGKILL);
        if (how == QLatin1String("start")) {
            // Executable, but its interpreter is missing: the start itself fails.
            QFile script(tools.ffmpeg.path());
            // Truncating keeps the file's permissions, so the script stays executable and only its
            // interpreter line is wrong.
            QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
            script.write("#!/nonexistent/sh\n");
        }
        // Exit code 0 without a result must not pass as success. It ends in a SystemError, the
        // type that moveOutput() throws for a missing file.
        if (how == QLatin1String("no-file")) {
            tools.ffmpeg.setWritesLastArgument(QByteArray());
            tools.ffmpeg.setExitCode(0);
        }
        QStringList before = dir.entries();

        bool systemError = false;
        std::optional<Failure> failure;
        // Two unrelated types may arrive here, and the row says which one is right, so the helper
        // for a single type does not fit.
        try {
            // The destination already exists, so replace must be true; otherwise the call would be
            // refused before the tool runs.
            AudioExtraction::extract(source, destination, AudioFormat::ogg, true);
        } catch (const Failure &f) {
            failure = f;
        } catch (const SystemError &) {
            systemError = true;
        }
        if (kind < 0) {
            QVERIFY(systemError);
        } else {
            QVERIFY(failure);
            QCOMPARE(int(failure->kind()), kind);
            QCOMPARE(failure->payload(), payload);
        }
        // The old file stays as it was; no scratch folder is left.
        QCOMPARE(TempFolder::read(destination), QByteArray("previous"));
        QCOMPARE(dir.entries(), before);
    }

    // Goes through three states in order: a taken name is refused with both files untouched, then
    // replaced on request, and at last the source is gone because the second move took it away.
    void moveOutputRefusesTakenName() {
        TempFolder dir;
        const QString from = dir.write(QStringLiteral("work/audio.mp3"), "new");
        const QString to = dir.write(QStringLiteral("talk.mp3"), "old");
        const auto failure = thrown<Failure>([&] { AudioExtraction::moveOutput(from, to, false); });
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Failure::destinationExists);
        QCOMPARE(TempFolder::read(from), QByteArray("new"));
        QCOMPARE(TempFolder::read(to), QByteArray("old"));
        AudioExtraction::moveOutput(from, to, true);
        QCOMPARE(TempFolder::read(to), QByteArray("new"));
        QVERIFY(!QFile::exists(from));
        try {
            AudioExtraction::moveOutput(from, dir.filePath(QStringLiteral("x.mp3")), false);
            QFAIL("moved a missing file");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
            // The error names the destination, although the missing file is the source.
            QCOMPARE(e.path(), dir.filePath(QStringLiteral("x.mp3")));
        }
    }

    // Another program takes the name while FFmpeg works: the final move refuses to replace it
    // and leaves that file as it is.
    void destinationTakenDuringTheRun_data() {
        QTest::addColumn<bool>("batchStep");
        QTest::newRow("single extraction") << false;
        QTest::newRow("batch step") << true;
    }
    // Both ways into the extraction meet the same collision. The single one throws
    // destinationExists, while the batch step turns it into a skipped name so that a batch can go
    // on.
    void destinationTakenDuringTheRun() {
        QFETCH(bool, batchStep);
        TestBundle bundle;
        TempFolder dir;
        const QString source = dir.write(QStringLiteral("talk.mp4"), "video");
        const QString destination = dir.filePath(QStringLiteral("talk.mp3"));
        QFile ffmpeg(bundle.libexecDir() + QStringLiteral("/ffmpeg"));
        QVERIFY(ffmpeg.open(QIODevice::WriteOnly));
        // The loop leaves the last argument, the output name, in $last. The script first writes
        // the proper result into its working folder and then puts a foreign file at the
        // destination, which was still free when the extraction began.
        ffmpeg.write("#!/bin/sh\nfor last; do :; done\nprintf extracted > \"$last\"\n"
                     "printf theirs > '" +
                     QFile::encodeName(destination) + "'\n");
        // The text must have left the buffer before the script runs, and Linux refuses to execute
        // a file that is still open for writing.
        ffmpeg.close();
        QVERIFY(ffmpeg.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        if (batchStep) {
            QCOMPARE(AudioExtraction::extractMP3Beside(source, false), BatchOutcome::skippedName());
        } else {
            const auto failure = thrown<Failure>(
                [&] { AudioExtraction::extract(source, destination, AudioFormat::mp3, false); });
            QVERIFY(failure);
            QCOMPARE(failure->kind(), Failure::destinationExists);
        }
        QCOMPARE(TempFolder::read(destination), QByteArray("theirs"));
        QCOMPARE(TempFolder::read(source), QByteArray("video"));
        QCOMPARE(dir.entries(), (QStringList{"talk.mp3", "talk.mp4"})); // no scratch folder left
    }

    // The tool hangs, so the extraction blocks in a thread of its own while the main thread plays
    // the quitting program. The shutdown must end the process, let the extraction return with an
    // error and have its scratch folder removed.
    void quittingEndsTheToolAndItsScratchFolder() {
        FakeTools tools(false);
        tools.ffmpeg.setHangs(true);
        TempFolder dir;
        const QString source = dir.write(QStringLiteral("talk.mp4"), "video");
        const QString destination = dir.filePath(QStringLiteral("talk.mp3"));
        // An exception must not leave the thread function, so it is kept here. The main thread
        // reads it only after wait(), when the worker can no longer write it.
        std::exception_ptr error;
        QThread *worker = QThread::create([&] {
            try {
                AudioExtraction::extract(source, destination, AudioFormat::mp3, false);
            } catch (...) {
                error = std::current_exception();
            }
        });
        worker->start();
        // Shutting down before the tool is registered would find nothing to end, so the test first
        // waits for the child to appear.
        CRM_TRY_COMPARE(ChildProcessRegistry::count(), 1);
        QCOMPARE(dir.entries().size(), 2); // the source and the scratch folder
        ChildProcessRegistry::shutdown();
        QVERIFY(worker->wait(10000));
        delete worker;
        // The registry is shared by the whole process, and later tests start tools again.
        ChildProcessRegistry::resetForTesting();
        QVERIFY(error);
        QCOMPARE(dir.entries(), QStringList{"talk.mp4"});
        // Either the process has no entry left, or its state, the letter after the bracketed name
        // in stat, is Z: it has ended and merely waits to be collected.
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(tools.ffmpeg.lastPid())) ||
                TempFolder::read(QStringLiteral("/proc/%1/stat").arg(tools.ffmpeg.lastPid()))
                    .contains(") Z"));
    }

    // ---- real FFmpeg ----

    void realExtraction_data() {
        QTest::addColumn<int>("media");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("probe");    // ffprobe beside ffmpeg
        QTest::addColumn<QString>("codec"); // of the result
        // Found by comparing digests of the audio packets. Opus copied and Opus encoded anew have
        // the same codec name, so the codec column alone could not tell them apart.
        QTest::addColumn<bool>("copied");   // packets unchanged
        QTest::newRow("mp4/aac to mp3") << int(MediaFixtures::mp4Aac) << "a.mp4"
                                        << "mp3" << true << "mp3" << false;
        QTest::newRow("mov/aac to mp3") << int(MediaFixtures::movAac) << "a.mov"
                                        << "mp3" << true << "mp3" << false;
        // The sound is already MP3 and is still encoded again, as MP3 output is never a copy.
        QTest::newRow("avi/mp3 to mp3") << int(MediaFixtures::aviMp3) << "a.avi"
                                        << "mp3" << true << "mp3" << false;
        QTest::newRow("mp4/aac to ogg re-encodes") << int(MediaFixtures::mp4Aac) << "a.mp4"
                                                   << "ogg" << true << "opus" << false;
        QTest::newRow("mkv/mp3 to ogg re-encodes") << int(MediaFixtures::mkvMp3) << "a.mkv"
                                                   << "ogg" << true << "opus" << false;
        QTest::newRow("webm/opus to ogg copies") << int(MediaFixtures::webmOpus) << "a.webm"
                                                 << "ogg" << true << "opus" << true;
        QTest::newRow("webm/vorbis to ogg copies") << int(MediaFixtures::webmVorbis) << "a.webm"
                                                   << "ogg" << true << "vorbis" << true;
        QTest::newRow("mkv/opus to ogg copies") << int(MediaFixtures::mkvOpus) << "a.mkv"
                                                << "ogg" << true << "opus" << true;
        // The same kind of file as two rows above, now without a probe: the result is again Opus,
        // but its packets differ.
        QTest::newRow("no ffprobe: mkv/opus re-encoded") << int(MediaFixtures::mkvOpus) << "a.mkv"
                                                         << "ogg" << false << "opus" << false;
        QTest::newRow("no ffprobe: webm/vorbis copied")
            << int(MediaFixtures::webmVorbis) << "a.webm"
            << "ogg" << false << "vorbis" << true;
    }
    void realExtraction() {
        QFETCH(int, media);
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(bool, probe);
        QFETCH(QString, codec);
        QFETCH(bool, copied);
        TestBundle bundle;
        bundle.linkTool(QStringLiteral("ffmpeg"), MediaFixtures::ffmpeg());
        // ffprobe is linked only on request, so the other rows run as an installation that has
        // FFmpeg alone.
        if (probe)
            bundle.linkTool(QStringLiteral("ffprobe"), MediaFixtures::ffprobe());
        TempFolder dir;
        const QString source =
            MediaFixtures::create(MediaFixtures::Kind(media), dir.filePath(name));
        // The space and the Cyrillic letters show that such a name survives up to the final move;
        // the tools themselves see only the fixed names.
        const QString destination = dir.filePath(QStringLiteral("Аудио встречи.") + format);

        AudioExtraction::extract(source, destination, *AudioFormat::fromRawValue(format), false);

        QCOMPARE(MediaFixtures::audioCodec(destination), codec);
        QCOMPARE(MediaFixtures::audioPacketDigest(destination) ==
                     MediaFixtures::audioPacketDigest(source),
                 copied);
        // The fixture lasts 2 seconds. The margin allows for encoder padding and packet borders,
        // yet a cut-off result would still fail.
        QVERIFY(qAbs(MediaFixtures::duration(destination) - 2.0) < 0.3);
        QCOMPARE(dir.entries().size(), 2); // no scratch folder left
    }

    // Both ways of noticing silence must end in one failure: MP3 goes straight to FFmpeg and
    // depends on its message, while Ogg learns it from ffprobe's empty answer.
    void realVideoWithoutAudio_data() {
        QTest::addColumn<int>("media");
        QTest::addColumn<QString>("format");
        QTest::newRow("mp3: FFmpeg reports no stream") << int(MediaFixtures::mp4NoAudio) << "mp3";
        QTest::newRow("ogg: ffprobe reports no stream") << int(MediaFixtures::mp4NoAudio) << "ogg";
        QTest::newRow("webm mp3") << int(MediaFixtures::webmNoAudio) << "mp3";
    }
    void realVideoWithoutAudio() {
        QFETCH(int, media);
        QFETCH(QString, format);
        TestBundle systemTools;
        TempFolder dir;
        // The file name must fit the container, because the demuxer is chosen by the extension.
        const QString source = MediaFixtures::create(
            MediaFixtures::Kind(media),
            dir.filePath(media == MediaFixtures::webmNoAudio ? QStringLiteral("v.webm")
                                                             : QStringLiteral("v.mp4")));
        const auto failure = thrown<Failure>([&] {
            AudioExtraction::extract(source, dir.filePath(QStringLiteral("v.") + format),
                                     *AudioFormat::fromRawValue(format), false);
        });
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Failure::noAudio);
        QCOMPARE(failure->localizedDescription(),
                 QStringLiteral("В этой записи нет аудиодорожки."));
        // Only the video is left: no result and no scratch folder.
        QCOMPARE(dir.entries().size(), 1);
    }

    void realReplacing() {
        TestBundle systemTools;
        TempFolder dir;
        const QString source = MediaFixtures::create(MediaFixtures::mp4Aac, dir.filePath("a.mp4"));
        const QString destination = dir.write(QStringLiteral("a.mp3"), "old");
        // Without replacing: refused, both files untouched.
        const QByteArray video = TempFolder::read(source);
        const auto failure = thrown<Failure>(
            [&] { AudioExtraction::extract(source, destination, AudioFormat::mp3, false); });
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Failure::destinationExists);
        QCOMPARE(TempFolder::read(destination), QByteArray("old"));
        QCOMPARE(TempFolder::read(source), video);
        // With replacing: one rename over the old file.
        AudioExtraction::extract(source, destination, AudioFormat::mp3, true);
        QCOMPARE(MediaFixtures::audioCodec(destination), QStringLiteral("mp3"));
        QCOMPARE(dir.entries(), (QStringList{"a.mp3", "a.mp4"}));
        // Onto itself through a link: refused, the video untouched.
        QVERIFY(QFile::link(source, dir.filePath(QStringLiteral("alias.mp4"))));
        // Replacing is allowed here, so only the check for the same file stands between the video
        // and being overwritten.
        const auto same = thrown<Failure>([&] {
            AudioExtraction::extract(source, dir.filePath(QStringLiteral("alias.mp4")),
                                     AudioFormat::mp3, true);
        });
        QVERIFY(same);
        QCOMPARE(same->kind(), Failure::sameFile);
        QCOMPARE(TempFolder::read(source), video);
    }

    // An extraction killed earlier left its folder beside the videos; the next extraction
    // takes it away, but not the folder of one still running, nor a user's folder that merely
    // has such a name.
    void extractionRemovesAbandonedWork() {
        TestBundle systemTools;
        TempFolder dir;
        const QString video = MediaFixtures::create(MediaFixtures::movAac, dir.filePath("a.mov"));
        dir.write(QStringLiteral(".corvane-work-Crash1/audio.mp3"), "half");
        // The marker file, with exactly this content, is what sets an abandoned scratch folder
        // apart from one that merely shares the prefix; the "backup" folder below has none.
        dir.write(QStringLiteral(".corvane-work-Crash1/") + ScratchFolder::markerName,
                  ScratchFolder::markerContent);
        dir.write(QStringLiteral(".corvane-work-backup/notes.txt"), "notes");
        // The object lives until the end of the test, so its folder belongs to work still in
        // progress throughout the extraction.
        const ScratchFolder running = ScratchFolder::beside(dir.filePath(QStringLiteral("b.mp3")));

        const BatchOutcome outcome = AudioExtraction::extractMP3Beside(video, false);
        QCOMPARE(int(outcome.kind()), int(BatchOutcome::saved));
        // Four entries remain: only the "Crash1" folder has gone, and the new MP3 has been added.
        QStringList expected{".corvane-work-backup", QFileInfo(running.path()).fileName(), "a.mov",
                             "a.mp3"};
        expected.sort();
        QStringList entries = dir.entries();
        entries.sort();
        QCOMPARE(entries, expected);
        QCOMPARE(TempFolder::read(dir.filePath(".corvane-work-backup/notes.txt")),
                 QByteArray("notes"));
    }

    // The batch step does not throw for these cases but returns an outcome: saved with a path,
    // skipped without a text, or failed with the message for the user.
    void realBeside_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("existing"); // a file present before
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("result"); // saved name, or the failure text
        QTest::newRow("extension replaced")
            << "a.mov" << false << "" << int(BatchOutcome::saved) << "a.mp3";
        // With keep the new extension is added to the whole name, a.mov to a.mov.mp3; without it
        // only the last extension is replaced, so talk.v2.mp4 gives talk.v2.mp3.
        QTest::newRow("extension kept")
            << "a.mov" << true << "" << int(BatchOutcome::saved) << "a.mov.mp3";
        QTest::newRow("only the last extension")
            << "talk.v2.mp4" << false << "" << int(BatchOutcome::saved) << "talk.v2.mp3";
        QTest::newRow("name taken")
            << "a.mov" << false << "a.mp3" << int(BatchOutcome::skipped) << "";
        QTest::newRow("kept name taken")
            << "a.mov" << true << "a.mov.mp3" << int(BatchOutcome::skipped) << "";
        QTest::newRow("no video")
            << "voice.wav" << false << "" << int(BatchOutcome::failed)
            << "Поддерживаются видео в форматах WebM, MP4, MOV, MKV, AVI, M4V.";
        QTest::newRow("no audio") << "mute.mp4" << false << "" << int(BatchOutcome::failed)
                                  << "В этой записи нет аудиодорожки.";
    }
    void realBeside() {
        QFETCH(QString, name);
        QFETCH(bool, keep);
        QFETCH(QString, existing);
        QFETCH(int, kind);
        QFETCH(QString, result);
        TestBundle systemTools;
        TempFolder dir;
        // The row's name selects the fixture, so a new row needs a name that starts with "mute",
        // ends with ".wav", or suits a MOV file with sound.
        const auto media = name.startsWith(QLatin1String("mute")) ? MediaFixtures::mp4NoAudio
                           : name.endsWith(QLatin1String(".wav")) ? MediaFixtures::wav
                                                                  : MediaFixtures::movAac;
        const QString video = MediaFixtures::create(media, dir.filePath(name));
        if (!existing.isEmpty())
            dir.write(existing, "taken");
        // Includes the file that takes the name, so a skipped or failed run must leave exactly
        // this list.
        const QStringList before = dir.entries();

        const BatchOutcome outcome = AudioExtraction::extractMP3Beside(video, keep);

        QCOMPARE(int(outcome.kind()), kind);
        if (kind == BatchOutcome::saved) {
            QCOMPARE(outcome.url(), dir.filePath(result));
            QCOMPARE(MediaFixtures::audioCodec(outcome.url()), QStringLiteral("mp3"));
            // Exactly one new entry, the MP3; a scratch folder left behind would make it two.
            QCOMPARE(dir.entries().size(), before.size() + 1);
        } else {
            QCOMPARE(outcome.message(), result);
            QCOMPARE(dir.entries(), before);
            if (!existing.isEmpty())
                QCOMPARE(TempFolder::read(dir.filePath(existing)), QByteArray("taken"));
        }
    }

    // Unlike an extraction, a preview accepts plain audio files as well as videos.
    void realPreview_data() {
        QTest::addColumn<int>("media");
        QTest::addColumn<QString>("name");
        QTest::newRow("wav") << int(MediaFixtures::wav) << "a.wav";
        QTest::newRow("mp3") << int(MediaFixtures::mp3) << "a.mp3";
        QTest::newRow("m4a") << int(MediaFixtures::m4a) << "a.m4a";
        QTest::newRow("opus") << int(MediaFixtures::opus) << "a.opus";
        QTest::newRow("flac") << int(MediaFixtures::flac) << "a.flac";
        QTest::newRow("video") << int(MediaFixtures::mp4Aac) << "a.mp4";
    }
    void realPreview() {
        QFETCH(int, media);
        QFETCH(QString, name);
        TestBundle systemTools;
        TempFolder dir;
        // The source lasts 4 seconds, so the clip from 1.5 to 2.5 lies well inside it.
        const QString source =
            MediaFixtures::create(MediaFixtures::Kind(media), dir.filePath(name), 4.0);
        const QByteArray clip = AudioExtraction::previewAudio(source, 1.5, 1.0);
        QVERIFY(!clip.isEmpty());
        const QString saved = dir.write(QStringLiteral("clip.mp3"), clip);
        QCOMPARE(MediaFixtures::audioCodec(saved), QStringLiteral("mp3"));
        // MP3 consists of whole frames, 576 samples or 36 ms each at 16 kHz, so a clip can't be
        // exactly one second long. The margin covers a few such frames.
        QVERIFY(qAbs(MediaFixtures::duration(saved) - 1.0) < 0.2);
    }

    // The start lies far behind the end of the recording. The audio stream exists, so this is not
    // noAudio; FFmpeg itself fails, because -abort_on empty_output turns a clip without content
    // into an error.
    void realPreviewPastTheEnd() {
        TestBundle systemTools;
        TempFolder dir;
        const QString source = MediaFixtures::create(MediaFixtures::wav, dir.filePath("a.wav"));
        const auto failure =
            thrown<Failure>([&] { AudioExtraction::previewAudio(source, 30.0, 2.0); });
        QVERIFY(failure); // an empty clip is a failure, not empty bytes
        QCOMPARE(failure->kind(), Failure::ffmpeg);
    }
};

// The tests open no window, so they run with a core application and need no display.
QTEST_GUILESS_MAIN(AudioExtractionTest)
#include "tst_audioextraction.moc"
