#include "FakeTool.h"
#include "MediaFixtures.h"
#include "TempFolder.h"
#include "TestBundle.h"
#include "TestEnvironment.h"
#include "audio/ConversationSegment.h"
#include "audio/TranscriptSyntax.h"
#include "audio/Transcription.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace AudioExtraction;
using Speaker = SpeakerTrack::Speaker;

// Lets the data tables hold a Speaker, as addColumn and QFETCH pass values through Qt's meta-type
// system. The macro specialises a template of Qt's, so it stands at global scope, ahead of the
// first column of this type.
Q_DECLARE_METATYPE(Speaker)

namespace {

// The first model is needed for every transcription, the other two only when speakers are told
// apart; checksBeforeTools holds the code to that split.
const QStringList allModels{"model.int8.onnx", "diarization-segmentation.onnx",
                            "diarization-embedding.onnx"};

// Missing parent folders are made and an existing file is replaced. A failed QVERIFY2 here marks
// the test as failed but returns from this helper only, so the calling test runs on.
void writeFile(const QString &path, const QByteArray &data, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(data);
    // Closing comes before the file is used: it flushes what QFile still buffers, and Linux
    // refuses to start a program that is open for writing.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                            QFile::ExeOther);
}

// A file that cannot be opened gives a marker text in place of an empty string, so a comparison
// tells a missing transcript from an empty one.
QString readText(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

// Makes an audio file with the real FFmpeg from a filter expression of t (seconds).
void makeAudio(const QString &path, const QString &expression, double seconds, int rate = 48000,
               int channels = 1) {
    QProcess ffmpeg;
    // The quotes around the expression keep the commas inside between(t,a,b) from being read as
    // separators between filters. The one expression gives one channel, which -ac then spreads
    // over as many as asked for; the format follows from the ending of the path.
    ffmpeg.start(MediaFixtures::ffmpeg(),
                 {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("aevalsrc='%1':s=%2:d=%3").arg(expression).arg(rate).arg(seconds),
                  "-ac", QString::number(channels), path});
    // A missing FFmpeg fails here too, as waitForFinished returns false for a process that did not
    // start. The limit is 60 s.
    QVERIFY(ffmpeg.waitForFinished(60000));
    QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
}

// between() is 1 inside the span and 0 outside, so tone(440, 1.3, 2.3) is silent except from 1.3 s
// to 2.3 s. Joining several with + places them in one recording.
QString tone(int hertz, double from, double to) {
    return QStringLiteral("0.5*sin(2*PI*%1*t)*between(t,%2,%3)").arg(hertz).arg(from).arg(to);
}

// A WAV file whose header passes every check of ours (frames and all) but whose sample rate
// of 0 makes FFmpeg refuse it, naming the file in its message.
QByteArray waveFFmpegRefuses() {
    // The offsets are those of a plain 44-byte WAV header: the sample rate at bytes 24 to 27, the
    // size of the data at 40 to 43.
    QByteArray wave = MediaFixtures::emptyWav();
    wave.replace(24, 4, QByteArray(4, '\0'));           // the rate
    // Little-endian 0x0c80 = 12 * 256 + 128 = 3200, the number of bytes appended below. The
    // explicit length of 4 is needed: without it the literal would end at its first zero byte, and
    // the replacement would shorten the header.
    wave.replace(40, 4, QByteArray("\x80\x0c\0\0", 4)); // 3200 bytes of data
    return wave + QByteArray(3200, '\0');
}

QString modelsDir(const TestBundle &bundle) {
    return bundle.resourceDir() + "/GigaAM";
}

// The files hold only a placeholder, as the recognizers used here run without real models. Passing
// fewer names leaves models out, which is how the tests of missing models get their failures.
void addModels(const TestBundle &bundle, const QStringList &names = allModels) {
    QDir().mkpath(modelsDir(bundle));
    for (const QString &name : names)
        writeFile(modelsDir(bundle) + '/' + name, "placeholder");
}

// The stand-in recognizer of the build.
void addRealRecognizer(const TestBundle &bundle) {
    // Checking first turns a target that was not built into a clear message, where a dangling link
    // would show up later as some failure of the transcription.
    const QString built = TestEnvironment::buildDir() + "/libexec/corvane-crm/transcribe";
    QVERIFY2(QFileInfo(built).isExecutable(), "the transcribe target must be built");
    bundle.linkTool("transcribe", built);
}

// A recognizer that behaves by track: its working folder (the models folder) holds
// <kind>.progress to print, <kind>.fail to print before failing, <kind>.empty to report no
// speech, or <kind>.txt to write as the transcript; kind is "system" with --diarize, else
// "microphone". Each start appends its arguments and working folder to recognizer.log in the
// bundle's root.
void addScriptedRecognizer(const TestBundle &bundle) {
    // The order of the checks matters. Progress is printed first, so a run that fails or hears
    // nothing still reports it; .fail wins over .empty, and .empty over .txt, so a test can add
    // .empty without removing the transcript. With none of these files the script succeeds and
    // writes nothing. The arguments are the sound as $1, the transcript to write as $2 and perhaps
    // --diarize as $3. The log takes each argument and then the folder, each followed by a bar.
    writeFile(bundle.libexecDir() + "/transcribe", R"sh(#!/bin/sh
printf '%s|' "$@" "$(pwd)" >> ../../../recognizer.log; echo >> ../../../recognizer.log
kind=microphone; [ "$3" = "--diarize" ] && kind=system
[ -f "$kind.progress" ] && cat "$kind.progress"
[ -f "$kind.fail" ] && { cat "$kind.fail"; exit 1; }
[ -f "$kind.empty" ] && { echo transcript-empty >&2; exit 3; }
[ -f "$kind.txt" ] && cp "$kind.txt" "$2"
exit 0
)sh",
              true);
}

} // namespace

// The test slots share the recordings in m_media, which live as long as this object and are kept
// apart from the output folders, so listings of those show only what a run left there. A slot
// named with _data fills the table for the slot of the same name, which then runs once for each
// row.
class TranscriptionTest : public QObject {
    Q_OBJECT

    TempFolder m_media;
    QString m_microphone; // 440 Hz at 1.3 s and 7.3 s
    QString m_system;     // 660 Hz at 3.3 s and 9.3 s, 990 Hz at 5.3 s
    // Three seconds of frames that are all zero. m_noFrames differs in kind: a WAV header with no
    // frames behind it, which a merge passes over without running the recognizer.
    QString m_silence;
    QString m_noFrames;

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        m_microphone = m_media.filePath("audio.wav");
        m_system = m_media.filePath("system.wav");
        m_silence = m_media.filePath("silence.wav");
        m_noFrames = m_media.filePath("empty.wav");
        // The tones begin 0.3 s past a whole second, so a small error in where the recognizer
        // hears them does not change a stamp cut to whole seconds. This track is stereo at 44100
        // Hz and the system track mono at 48000 Hz, so the conversion to one format is exercised
        // too.
        makeAudio(m_microphone, tone(440, 1.3, 2.3) + "+" + tone(440, 7.3, 8.0), 9, 44100, 2);
        makeAudio(m_system,
                  tone(660, 3.3, 4.3) + "+" + tone(990, 5.3, 6.3) + "+" + tone(660, 9.3, 10.0), 11);
        makeAudio(m_silence, "0", 3);
        m_media.write("empty.wav", MediaFixtures::emptyWav());
        // Ten bytes end inside the 12-byte RIFF opening of a WAV file. The two text files below
        // carry the ending of a sound format but no sound, so they can be turned down only by
        // their content.
        m_media.write("cut.wav", TempFolder::read(m_system).left(10));
        m_media.write("text.wav", "Это не звук.\n");
        m_media.write("text.mp3", "Это не звук.\n");
        makeAudio(m_media.filePath("microphone.mp3"), tone(440, 1.3, 2.3), 3);
    }

    // ---- The merge, line by line ----

    void segmentFromLine_data() {
        // Rows with valid set to false still need a value in each column; their time, label and
        // text are fillers that the test does not reach.
        QTest::addColumn<QString>("line");
        QTest::addColumn<Speaker>("speaker");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        const Speaker mic = Speaker::microphone;
        const Speaker sys = Speaker::system;
        // 1 * 3600 + 2 * 60 + 3 = 3723 seconds.
        QTest::newRow("microphone") << "[1:2:3] Привет" << mic << 0.0 << true << 3723.0 << "Вы"
                                    << "Привет";
        QTest::newRow("offset added") << "[0:0:3] Добрый день" << mic << 0.4 << true << 3.4 << "Вы"
                                      << "Добрый день";
        // A leading number becomes a speaker only on the system track, when it is above zero and
        // followed by a tab. The rows after this one break these conditions one at a time.
        QTest::newRow("numbered speaker")
            << "[0:0:2] 1\tЗдравствуйте" << sys << 0.0 << true << 2.0 << "Спикер 1"
            << "Здравствуйте";
        // Zero and negative numbers fall back to the label shared by the whole track, yet number
        // and tab are still cut from the text.
        QTest::newRow("speaker 0") << "[0:0:2] 0\ta" << sys << 0.0 << true << 2.0 << "Собеседники"
                                   << "a";
        QTest::newRow("negative speaker")
            << "[0:0:2] -4\ta" << sys << 0.0 << true << 2.0 << "Собеседники"
            << "a";
        // Without a tab the number cannot be told from speech, so it stays in the text.
        QTest::newRow("no tab") << "[0:0:2] 1 a" << sys << 0.0 << true << 2.0 << "Собеседники"
                                << "1 a";
        QTest::newRow("word before tab")
            << "[0:0:2] Анна\ta" << sys << 0.0 << true << 2.0 << "Собеседники"
            << "Анна\ta";
        // The expected text fits a line that is trimmed before it is split: the tab at the end is
        // gone by then, so 3 is ordinary text and not a speaker.
        QTest::newRow("number and tab only")
            << "[0:0:2] 3\t" << sys << 0.0 << true << 2.0 << "Собеседники"
            << "3";
        QTest::newRow("text after tab not trimmed")
            << "[0:0:2] 2\t  a" << sys << 0.0 << true << 2.0 << "Спикер 2"
            << "  a";
        // The microphone track has one speaker, so nothing is taken off the front of its text.
        QTest::newRow("microphone keeps number and tab")
            << "[0:0:2] 1\tДа" << mic << 0.0 << true << 2.0 << "Вы"
            << "1\tДа";
        QTest::newRow("no text") << "[0:0:7]" << mic << 0.0 << true << 7.0 << "Вы"
                                 << "";
        QTest::newRow("blanks and tabs trimmed")
            << "[0:0:7] \t a \t" << mic << 0.0 << true << 7.0 << "Вы"
            << "a";
        // 0 * 3600 + 75 * 60 - 5 = 4495: minutes above 59 and negative seconds are simply added
        // up.
        QTest::newRow("values not range-tested")
            << "[0:75:-5] a" << mic << 0.0 << true << 4495.0 << "Вы"
            << "a";
        // Dropping x leaves 0, 1 and 2, which is 62 seconds. What counts is three numbers being
        // left, not three parts.
        QTest::newRow("non-numeric part skipped")
            << "[x:0:1:2] a" << mic << 0.0 << true << 62.0 << "Вы"
            << "a";
        QTest::newRow("empty parts skipped")
            << "[:1::2:3:] a" << mic << 0.0 << true << 3723.0 << "Вы"
            << "a";
        // The largest 64-bit integer times 3600 does not fit in 64 bits, so the sum has to be made
        // in floating point, as the expected value is.
        QTest::newRow("huge hours without overflow")
            << "[9223372036854775807:0:0] a" << mic << 0.0 << true << 9223372036854775807.0 * 3600.0
            << "Вы"
            << "a";
        // Exactly three numbers are needed; this row has one too few and the next one too many.
        QTest::newRow("two numbers") << "[1:2] a" << mic << 0.0 << false << 0.0 << ""
                                     << "";
        QTest::newRow("four numbers") << "[1:2:3:4] a" << mic << 0.0 << false << 0.0 << ""
                                      << "";
        // The bracket must be the very first character: a blank before it is enough to drop the
        // line.
        QTest::newRow("no bracket at start") << " [1:2:3] a" << mic << 0.0 << false << 0.0 << ""
                                             << "";
        QTest::newRow("no closing bracket") << "[1:2:3 a" << mic << 0.0 << false << 0.0 << ""
                                            << "";
    }
    void segmentFromLine() {
        QFETCH(QString, line);
        QFETCH(Speaker, speaker);
        QFETCH(double, offset);
        QFETCH(bool, valid);
        QFETCH(double, time);
        QFETCH(QString, label);
        QFETCH(QString, text);
        // The order of 3 passed below is an arbitrary value, there to show that it comes back
        // unchanged in the segment.
        const SpeakerTrack track{"/x.wav", speaker, offset};
        const auto segment = ConversationSegment::fromLine(line, track, 3);
        QCOMPARE(segment.has_value(), valid);
        // An invalid line yields an empty optional, and reading through it below would be
        // undefined.
        if (!valid)
            return;
        // QCOMPARE allows doubles a tiny relative difference, so 3 + 0.4 matches 3.4 whatever the
        // last bits are.
        QCOMPARE(segment->time, time);
        QCOMPARE(segment->order, 3);
        QCOMPARE(segment->label, label);
        QCOMPARE(segment->text, text);
    }

    void timestamps_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("zero") << 0.0 << "[00:00:00]";
        // The fraction is dropped, not rounded: rounding 59.999 would give a full minute.
        QTest::newRow("rounded down") << 59.999 << "[00:00:59]";
        QTest::newRow("hour") << 3723.5 << "[01:02:03]";
        // 100 hours and 61 seconds make 100:01:01. Hours are padded to two digits but may grow
        // beyond them and do not wrap into days.
        QTest::newRow("over 99 hours") << 100.0 * 3600 + 61 << "[100:01:01]";
        QTest::newRow("negative") << -0.5 << "[00:00:00]";
        // 1e19 lies above the largest 64-bit integer, about 9.22e18. Converting such a double to
        // that type is undefined in C++, as it is for the two values below, so these have to be
        // caught before any conversion; the stamp is then zero.
        QTest::newRow("beyond 2^63") << 1e19 << "[00:00:00]";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "[00:00:00]";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "[00:00:00]";
    }
    void timestamps() {
        QFETCH(double, time);
        QFETCH(QString, stamp);
        QCOMPARE(ConversationSegment::timestamp(time), stamp);
    }

    void merge_data() {
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<double>("microphoneOffset");
        QTest::addColumn<QString>("system");
        QTest::addColumn<double>("systemOffset");
        QTest::addColumn<QString>("merged");
        // The microphone's line falls at 3 + 0.4 = 3.4 s and the other at 2 s, so the system track
        // comes first although it is handed over second.
        QTest::newRow("example")
            << "[0:0:3] Добрый день" << 0.4 << "[0:0:2] 1\tЗдравствуйте" << 0.0
            << "[00:00:02] Спикер 1: Здравствуйте\n\n[00:00:03] Вы: Добрый день\n";
        // At the same time the track's order decides: 0 for the microphone, 1 for the system.
        QTest::newRow("equal times: microphone first")
            << "[0:0:5] a" << 0.0 << "[0:0:5] 1\tb" << 0.0
            << "[00:00:05] Вы: a\n\n[00:00:05] Спикер 1: b\n";
        // 5.2 s and 5.1 s both stamp as 00:00:05, so this row fails if the sorting uses the whole
        // seconds shown in place of the exact times.
        QTest::newRow("same stamp, earlier time first")
            << "[0:0:5] a" << 0.2 << "[0:0:5] 1\tb" << 0.1
            << "[00:00:05] Спикер 1: b\n\n[00:00:05] Вы: a\n";
        // c moves to the front by its time, while b and a share a second and stay as they came.
        // This calls for a stable sort; comparing texts would turn the two around.
        QTest::newRow("lines of one track keep their order")
            << "[0:0:1] b\n[0:0:1] a\n[0:0:0] c" << 0.0 << "" << 0.0
            << "[00:00:00] Вы: c\n\n[00:00:01] Вы: b\n\n[00:00:01] Вы: a\n";
        // 1 - 5 = -4 seconds: the stamp is held at zero, but the line stays in the transcript and
        // sorts ahead of the one at 2 s.
        QTest::newRow("negative offset stamps zero")
            << "[0:0:1] a" << -5.0 << "[0:0:2] 2\tb" << 0.0
            << "[00:00:00] Вы: a\n\n[00:00:02] Спикер 2: b\n";
        QTest::newRow("beyond 100 hours")
            << "[100:0:0] a" << 1.0 << "" << 0.0 << "[100:00:01] Вы: a\n";
        // Besides the usual breaks, the texts use the vertical tab, form feed, next line, line
        // separator and paragraph separator. Two pieces are dropped: junk has no stamp and [1:2]
        // only two numbers. The last line has a stamp but no text and is kept, with the label and
        // an empty remainder.
        QTest::newRow("every line break, bad lines dropped")
            << "[0:0:1] a\r\n\r\n[0:0:2] b\u2028[0:0:3] c\u000bjunk\u0085[1:2] d" << 0.0
            << "[0:0:4] 0\te\u2029[0:0:4]\f" << 0.0
            << "[00:00:01] Вы: a\n\n[00:00:02] Вы: b\n\n[00:00:03] Вы: c\n\n"
               "[00:00:04] Собеседники: e\n\n[00:00:04] Собеседники: \n";
        QTest::newRow("empty text keeps the blank")
            << "[0:0:7]" << 0.0 << "" << 0.0 << "[00:00:07] Вы: \n";
    }
    void merge() {
        QFETCH(QString, microphone);
        QFETCH(double, microphoneOffset);
        QFETCH(QString, system);
        QFETCH(double, systemOffset);
        QFETCH(QString, merged);
        const SpeakerTrack mic{"/a.wav", Speaker::microphone, microphoneOffset};
        const SpeakerTrack sys{"/s.wav", Speaker::system, systemOffset};
        QList<ConversationSegment> segments;
        // The numbers 0 and 1 are the orders that settle equal times. The tuples hold the texts
        // for the whole loop, which matters because line is only a view of characters kept
        // elsewhere.
        for (const auto &[text, track, order] :
             {std::tuple{microphone, mic, 0}, std::tuple{system, sys, 1}}) {
            for (QStringView line : TranscriptSyntax::nonEmptyLines(text))
                if (auto segment = ConversationSegment::fromLine(line, track, order))
                    segments.append(*segment);
        }
        QCOMPARE(ConversationSegment::merge(segments), merged);
    }

    // ---- Real FFmpeg and the stand-in recognizer ----

    void conversationOfTones() {
        TempFolder out;
        const QString destination = out.filePath("transcript.txt");
        QList<int> progress;
        // The system track starts one second late, so its tones heard at 3, 5 and 9 s land at 4, 6
        // and 10 and interleave with the microphone's at 1 and 7. Speakers are numbered within the
        // track: 660 Hz is the first voice, 990 Hz the second, and the third tone goes back to the
        // first.
        transcribeConversation(
            {{m_microphone, Speaker::microphone, 0.0}, {m_system, Speaker::system, 1.0}},
            destination, false, [&](int p) { progress.append(p); });
        QCOMPARE(readText(destination),
                 QStringLiteral("[00:00:01] Вы: Тон четыреста сорок герц\n\n"
                                "[00:00:04] Спикер 1: Тон шестьсот шестьдесят герц\n\n"
                                "[00:00:06] Спикер 2: Тон девятьсот девяносто герц\n\n"
                                "[00:00:07] Вы: Тон четыреста сорок герц\n\n"
                                "[00:00:10] Спикер 1: Тон шестьсот шестьдесят герц\n"));
        // The scratch folder is made beside the destination, so this also shows that it was
        // removed.
        QCOMPARE(TempFolder::entries(out.path()), QStringList{"transcript.txt"});
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QCOMPARE(progress.first(), 0);
        // 50 is the end of the first of two tracks. The two values of 100 checked below are the
        // end of the second track and one more that the merge reports once it is done.
        QVERIFY(progress.contains(50));
        QCOMPARE(progress.mid(progress.size() - 2), (QList<int>{100, 100}));
    }

    void singleFileAsRecognized() {
        TempFolder out;
        const QString destination = out.filePath("transcript.txt");
        QList<int> progress;
        // The lines come out in the recognizer's own form, with the number and tab in place and
        // hours of one digit: only a merge rewrites stamps and puts in labels.
        transcribe(m_system, destination, false, true, [&](int p) { progress.append(p); });
        QCOMPARE(readText(destination),
                 QStringLiteral("[0:00:03] 1\tТон шестьсот шестьдесят герц\n"
                                "[0:00:05] 2\tТон девятьсот девяносто герц\n"
                                "[0:00:09] 1\tТон шестьсот шестьдесят герц\n"));
        QCOMPARE(progress.first(), 0);
        QCOMPARE(progress.count(100), 1); // no final 100 of its own
        QCOMPARE(TempFolder::entries(out.path()), QStringList{"transcript.txt"});

        // Replacing an existing transcript on request.
        transcribe(m_microphone, destination, true, false);
        // The first line has no speaker number because this run did not ask for diarization.
        // Starting with it also shows that the earlier transcript was replaced and not added to.
        QVERIFY(readText(destination).startsWith("[0:00:01] Тон четыреста сорок герц\n"));
        QCOMPARE(TempFolder::entries(out.path()), QStringList{"transcript.txt"});
    }

    void silenceAndEmptyTracks_data() {
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("noSpeech");
        QTest::addColumn<QString>("merged");
        // Silence on both sides is a failure, not an empty transcript. The empty text in this
        // column is not compared, as such a row ends in the catch branch.
        QTest::newRow("both silent") << m_silence << m_silence << true << "";
        QTest::newRow("system without frames") << m_microphone << m_noFrames << false
                                               << "[00:00:01] Вы: Тон четыреста сорок герц\n\n"
                                                  "[00:00:07] Вы: Тон четыреста сорок герц\n";
        // A track whose file is gone counts as one without sound, so the merge still succeeds on
        // the other track.
        QTest::newRow("system file missing")
            << m_microphone << m_media.filePath("gone.wav") << false
            << "[00:00:01] Вы: Тон четыреста сорок герц\n\n"
               "[00:00:07] Вы: Тон четыреста сорок герц\n";
        QTest::newRow("microphone silent")
            << m_silence << m_system << false
            << "[00:00:03] Спикер 1: Тон шестьсот шестьдесят герц\n\n"
               "[00:00:05] Спикер 2: Тон девятьсот девяносто герц\n\n"
               "[00:00:09] Спикер 1: Тон шестьсот шестьдесят герц\n";
        QTest::newRow("no frames anywhere") << m_noFrames << m_noFrames << true << "";
        // A damaged track is skipped before any tool runs on it; the good one is kept.
        const QString microphoneOnly = "[00:00:01] Вы: Тон четыреста сорок герц\n\n"
                                       "[00:00:07] Вы: Тон четыреста сорок герц\n";
        QTest::newRow("system cut to a few bytes")
            << m_microphone << m_media.filePath("cut.wav") << false << microphoneOnly;
        QTest::newRow("system is no audio")
            << m_microphone << m_media.filePath("text.wav") << false << microphoneOnly;
        QTest::newRow("microphone is no audio")
            << m_media.filePath("text.wav") << m_system << false
            << "[00:00:03] Спикер 1: Тон шестьсот шестьдесят герц\n\n"
               "[00:00:05] Спикер 2: Тон девятьсот девяносто герц\n\n"
               "[00:00:09] Спикер 1: Тон шестьсот шестьдесят герц\n";
        // The good track is a real MP3 with one tone, the other a text file with the same ending,
        // so the row fails if tracks are accepted by name alone.
        QTest::newRow("MP3 track, other one no MP3")
            << m_media.filePath("microphone.mp3") << m_media.filePath("text.mp3") << false
            << "[00:00:01] Вы: Тон четыреста сорок герц\n";
    }
    void silenceAndEmptyTracks() {
        QFETCH(QString, microphone);
        QFETCH(QString, system);
        QFETCH(bool, noSpeech);
        QFETCH(QString, merged);
        TempFolder out;
        const QString destination = out.filePath("transcript.txt");
        try {
            transcribeConversation(
                {{microphone, Speaker::microphone, 0.0}, {system, Speaker::system, 0.0}},
                destination, false);
            // Getting here means a transcript was written, so a row that expects no speech fails
            // at this point; the catch branch has the opposite check and shows the message of a
            // failure nobody expected.
            QVERIFY(!noSpeech);
            QCOMPARE(readText(destination), merged);
        } catch (const Failure &failure) {
            QVERIFY2(noSpeech, qPrintable(failure.localizedDescription()));
            QCOMPARE(failure.kind(), Failure::noSpeech);
            QCOMPARE(failure.localizedDescription(),
                     QStringLiteral("Речь в записи не распознана."));
        }
        // After a failure not even an empty transcript may remain.
        QCOMPARE(TempFolder::entries(out.path()),
                 noSpeech ? QStringList{} : QStringList{"transcript.txt"});
    }

    // A meeting folder swapped for a symbolic link: the work is refused before any tool runs,
    // and nothing is made where the link points.
    void destinationBehindALink() {
        TempFolder out;
        const QString outside = out.mkdir("outside");
        QVERIFY(QFile::link(outside, out.filePath("meeting")));
        // The trusted root and the path beneath it are handed over separately, so a link in the
        // lower part can be told from one the user's own folder may lie behind.
        const BeneathPath destination(out.path(), "meeting/transcript.txt");
        for (const bool conversation : {false, true}) {
            try {
                if (conversation)
                    transcribeConversation({{m_microphone, Speaker::microphone, 0.0}}, destination,
                                           false);
                else
                    transcribe(m_microphone, destination, false, false);
                QFAIL("written through the link");
            } catch (const SystemError &error) {
                // ENOTDIR is what Linux answers when a symbolic link is opened as a folder without
                // being followed.
                QCOMPARE(error.code(), ENOTDIR);
            }
            QCOMPARE(TempFolder::entries(outside), QStringList{});
        }
    }

    // A file whose name carries line breaks around the recognizer's marker: when FFmpeg fails
    // on it, the failure must stay FFmpeg's, never pass for "no speech" (which would also drop
    // the track from a merge without a word).
    void sourceNamedWithLineBreaks_data() {
        QTest::addColumn<bool>("conversation");
        QTest::newRow("a file alone") << false;
        QTest::newRow("a track of a merge") << true;
    }
    void sourceNamedWithLineBreaks() {
        QFETCH(bool, conversation);
        TempFolder out;
        // The name puts the marker on a line by itself, so an error message quoting the name would
        // contain a line equal to what the recognizer prints for silence.
        const QString source = out.write("a\ntranscript-empty\nb.wav", waveFFmpegRefuses());
        const QString destination = out.filePath("transcript.txt");
        try {
            // The microphone track is sound and comes first, so if the broken track were taken for
            // silence the merge would have something to write and would succeed. The QFAIL below
            // catches that.
            if (conversation)
                transcribeConversation(
                    {{m_microphone, Speaker::microphone, 0.0}, {source, Speaker::system, 0.0}},
                    destination, false);
            else
                transcribe(source, destination, false, false);
            QFAIL("the broken file was passed over");
        } catch (const Failure &failure) {
            QCOMPARE(failure.kind(), Failure::ffmpeg);
            QVERIFY2(!failure.localizedDescription().contains(u'\n' +
                                                              QStringLiteral("transcript-empty")),
                     qPrintable(failure.localizedDescription()));
        }
        QCOMPARE(TempFolder::entries(out.path()), QStringList{"a\ntranscript-empty\nb.wav"});
    }

    // The same for the folder the work happens in: a recognizer that names its files when it
    // fails reports a failure, not "no speech".
    void recognizerFailureNamingItsFiles() {
        TestBundle bundle;
        FakeTool ffmpeg(bundle.libexecDir(), "ffmpeg");
        // The conversion has to succeed for the run to reach the recognizer. What the converted
        // file holds does not matter, as the script below only prints its arguments.
        ffmpeg.setWritesLastArgument("pcm");
        writeFile(bundle.libexecDir() + "/transcribe",
                  "#!/bin/sh\necho \"cannot read $1 for $2\" >&2\nexit 1\n", true);
        addModels(bundle);
        TempFolder out;
        const QString folder = out.mkdir("meeting\ntranscript-empty\n");
        try {
            transcribe(m_microphone, folder + "/transcript.txt", false, false);
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.kind(), Failure::transcriptionFailed);
            // The recognizer is given paths through its descriptor 3, so the folder's real name,
            // with the marker in it, does not reach the message. Comparing with a Failure built
            // from the same detail checks the whole text without repeating its fixed wording.
            QCOMPARE(failure.localizedDescription(),
                     Failure(Failure::transcriptionFailed,
                             "cannot read /proc/self/fd/3/input.pcm for "
                             "/proc/self/fd/3/transcript.txt")
                         .localizedDescription());
        }
        QCOMPARE(TempFolder::entries(folder), QStringList{});
    }

    void silentFileAlone() {
        TempFolder out;
        try {
            // In a merge a silent track is passed over when another has speech; a file by itself
            // has nothing to fall back on, so its silence is the result of the call.
            transcribe(m_silence, out.filePath("t.txt"), false, false);
            QFAIL("silence was transcribed");
        } catch (const Failure &failure) {
            QCOMPARE(failure.kind(), Failure::noSpeech);
        }
        QCOMPARE(TempFolder::entries(out.path()), QStringList{});
    }

    // An imported video without a sound track: FFmpeg's report that the map matches no stream.
    void videoWithoutAudio() {
        TempFolder out;
        const QString video =
            MediaFixtures::create(MediaFixtures::mp4NoAudio, out.filePath("v.mp4"));
        try {
            transcribe(video, out.filePath("t.txt"), false, false);
            QFAIL("a video without audio was transcribed");
        } catch (const Failure &failure) {
            QCOMPARE(failure.kind(), Failure::noAudio);
            QCOMPARE(failure.localizedDescription(),
                     QStringLiteral("В этой записи нет аудиодорожки."));
        }
        QCOMPARE(TempFolder::entries(out.path()), QStringList{"v.mp4"});
    }

    // Failures found by the checks come before any tool is started.
    void checksBeforeTools_data() {
        QTest::addColumn<bool>("recognizer");
        QTest::addColumn<bool>("resources"); // false: no share/corvane-crm at all
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<bool>("diarize");
        // The kind is kept as an int, so the enumeration needs no meta-type declaration of its
        // own.
        QTest::addColumn<int>("kind");
        const QStringList diarization{"diarization-segmentation.onnx",
                                      "diarization-embedding.onnx"};
        QTest::newRow("no recognizer")
            << false << true << allModels << false << int(Failure::missingTranscription);
        // Both diarization models are there and diarization is asked for, so the row shows that a
        // missing main model is reported as missing transcription.
        QTest::newRow("no main model")
            << true << true << diarization << true << int(Failure::missingTranscription);
        QTest::newRow("no resource folder")
            << true << false << QStringList{} << false << int(Failure::missingTranscription);
        QTest::newRow("no segmentation model")
            << true << true << QStringList{"model.int8.onnx", "diarization-embedding.onnx"} << true
            << int(Failure::missingDiarization);
        QTest::newRow("no embedding model")
            << true << true << QStringList{"model.int8.onnx", "diarization-segmentation.onnx"}
            << true << int(Failure::missingDiarization);
        // The one row where the checks pass. The run then reaches the fake FFmpeg, which exits
        // with 1, so the ffmpeg kind is the proof that absent diarization models did not stop it.
        QTest::newRow("diarization models not needed")
            << true << true << QStringList{"model.int8.onnx"} << false << int(Failure::ffmpeg);
    }
    void checksBeforeTools() {
        QFETCH(bool, recognizer);
        QFETCH(bool, resources);
        QFETCH(QStringList, models);
        QFETCH(bool, diarize);
        QFETCH(int, kind);
        TestBundle bundle;
        FakeTool ffmpeg(bundle.libexecDir(), "ffmpeg");
        ffmpeg.setExitCode(1);
        if (recognizer)
            addScriptedRecognizer(bundle);
        if (resources)
            addModels(bundle, models);
        else
            QVERIFY(QDir(bundle.resourceDir()).removeRecursively());
        TempFolder out;
        try {
            transcribe(m_microphone, out.filePath("t.txt"), false, diarize);
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(int(failure.kind()), kind);
        }
        // The count separates a failure found by the checks from one that came after a tool had
        // started: one run in the row that passes them, none in the others.
        QCOMPARE(ffmpeg.runCount(), kind == Failure::ffmpeg ? 1 : 0);
        QCOMPARE(TempFolder::entries(out.path()), QStringList{});
    }

    void outputChecksBeforeTools() {
        TestBundle bundle;
        FakeTool ffmpeg(bundle.libexecDir(), "ffmpeg");
        addScriptedRecognizer(bundle);
        addModels(bundle);
        TempFolder out;
        const QString existing = out.write("t.txt", "old");
        const QString text = out.write("notes.txt", "x");

        // Gives the kind of the Failure a call throws, or -1 if it returns normally, so that a
        // missing failure shows as a plain mismatch. Exceptions of other types pass through and
        // end the test.
        auto kindOf = [](auto call) {
            try {
                call();
            } catch (const Failure &failure) {
                return int(failure.kind());
            }
            return -1;
        };
        QCOMPARE(kindOf([&] { transcribe(m_microphone, existing, false, false); }),
                 int(Failure::destinationExists));
        // Replacing is allowed here, so the refusal cannot come from the destination existing: it
        // comes from source and destination being one file.
        QCOMPARE(kindOf([&] { transcribe(m_microphone, m_microphone, true, false); }),
                 int(Failure::sameFile));
        QCOMPARE(
            kindOf([&] {
                transcribeConversation({{m_microphone, Speaker::microphone, 0}}, existing, false);
            }),
            int(Failure::destinationExists));
        // A merge of no tracks at all is refused as having no audio.
        QCOMPARE(kindOf([&] { transcribeConversation({}, out.filePath("new.txt"), false); }),
                 int(Failure::noAudio));
        // The transcript must never take the place of the recording it is made from.
        QCOMPARE(kindOf([&] {
                     transcribeConversation(
                         {{m_microphone, Speaker::microphone, 0}, {m_system, Speaker::system, 0}},
                         m_microphone, true);
                 }),
                 int(Failure::sameFile));
        // Read at this point, the count covers the five refused calls above and not the text file
        // tried below.
        QCOMPARE(ffmpeg.runCount(), 0);

        try {
            transcribe(text, out.filePath("new.txt"), false, false);
            QFAIL("a text file was transcribed");
        } catch (const Failure &failure) {
            QCOMPARE(failure.kind(), Failure::transcriptionFailed);
            QCOMPARE(failure.localizedDescription(),
                     QStringLiteral("Не удалось расшифровать запись. Выберите поддерживаемый "
                                    "аудио- или видеофайл."));
        }
        // The transcript that stood in the way still has its old content, and no new.txt or
        // scratch folder was added.
        QCOMPARE(readText(existing), QStringLiteral("old"));
        QCOMPARE(TempFolder::entries(out.path()), (QStringList{"notes.txt", "t.txt"}));
    }

    // The system track of a merge fails on its missing diarization models after the microphone
    // track was transcribed; nothing is written.
    void mergeEndsOnMissingDiarization() {
        TestBundle bundle;
        addRealRecognizer(bundle);
        // Only the segmentation model is left out. The microphone track runs without diarization
        // and gets by with the main model, so the lack shows only when the system track's turn
        // comes.
        addModels(bundle, {"model.int8.onnx", "diarization-embedding.onnx"});
        TempFolder out;
        QList<int> progress;
        try {
            transcribeConversation(
                {{m_microphone, Speaker::microphone, 0}, {m_system, Speaker::system, 0}},
                out.filePath("t.txt"), false, [&](int p) { progress.append(p); });
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.kind(), Failure::missingDiarization);
        }
        QVERIFY(progress.contains(50)); // the microphone track ran to its end
        // With two tracks the first fills 0 to 50, so a value above 50 would mean that the second
        // had begun to report.
        QVERIFY(std::all_of(progress.cbegin(), progress.cend(), [](int p) { return p <= 50; }));
        QCOMPARE(TempFolder::entries(out.path()), QStringList{});
    }

    // The converter and recognizer command lines, through a recording FFmpeg and recognizer.
    void commandLines() {
        TestBundle bundle;
        FakeTool ffmpeg(bundle.libexecDir(), "ffmpeg");
        ffmpeg.setWritesLastArgument("");
        addScriptedRecognizer(bundle);
        addModels(bundle);
        writeFile(modelsDir(bundle) + "/system.txt", "[0:0:1] 1\ta\n");
        TempFolder out;
        // The content is no Opus at all, so the ogg format expected below must come from the
        // name's ending. The fake FFmpeg does not decode it.
        const QString source = out.write("talk.opus", "not really opus");
        const QString destination = out.filePath("t.txt");
        transcribe(source, destination, false, true);

        QCOMPARE(ffmpeg.runCount(), 1);
        const QStringList args = ffmpeg.lastArguments();
        // 25 fixed arguments and the output file. The size comes first because first(25) needs at
        // least that many.
        QCOMPARE(args.size(), 26);
        // The input has a fixed name and a forced format, and only the file protocol is open to
        // it. -n refuses to overwrite, and -abort_on makes an output without data an error.
        // first_pts=0 fills a late start with silence, which keeps times counted from the start of
        // the recording. The result is headerless: 16-bit mono samples at 16000 Hz.
        QCOMPARE(args.first(25), (QStringList{"-hide_banner",
                                              "-loglevel",
                                              "error",
                                              "-nostdin",
                                              "-n",
                                              "-abort_on",
                                              "empty_output",
                                              "-protocol_whitelist",
                                              "file",
                                              "-f",
                                              "ogg",
                                              "-i",
                                              "source",
                                              "-map",
                                              "0:a:0",
                                              "-af",
                                              "aresample=async=1:first_pts=0",
                                              "-ac",
                                              "1",
                                              "-ar",
                                              "16000",
                                              "-c:a",
                                              "pcm_s16le",
                                              "-f",
                                              "s16le"}));
        // Fixed names in the scratch folder (FFmpeg's working folder, beside the destination);
        // the recognizer reaches that folder through its descriptor 3.
        QCOMPARE(args.last(), QStringLiteral("input.pcm"));
        // The folder no longer exists by now, so only its path is examined. Lying beside the
        // destination puts it on the same filesystem, where moving the finished transcript is a
        // plain rename.
        const QString scratch = ffmpeg.lastWorkingDirectory();
        QCOMPARE(QFileInfo(scratch).absolutePath(), out.path());

        // The script follows each item with a bar, so the parts are the three arguments, the
        // working folder at index 3 and a rest holding the line break.
        const QStringList recognizer = readText(bundle.root() + "/recognizer.log").split('|');
        QCOMPARE(recognizer.mid(0, 3),
                 (QStringList{"/proc/self/fd/3/input.pcm", "/proc/self/fd/3/transcript.txt",
                              "--diarize"}));
        // Both sides are resolved because the shell's pwd and the bundle's path may differ by a
        // symbolic link and still name the same folder.
        QCOMPARE(QDir(recognizer.value(3)).canonicalPath(),
                 QDir(modelsDir(bundle)).canonicalPath());
        QCOMPARE(readText(destination), QStringLiteral("[0:0:1] 1\ta\n"));
        QCOMPARE(TempFolder::entries(out.path()), (QStringList{"t.txt", "talk.opus"}));
    }

    void progressMapping_data() {
        QTest::addColumn<QList<Speaker>>("tracks");
        QTest::addColumn<QString>("microphoneRun"); // "empty": no speech; "frameless": no frames
        QTest::addColumn<QList<int>>("progress");
        const QList<Speaker> both{Speaker::microphone, Speaker::system};
        // Each track reports 0, 50 and 100, which are squeezed into its half: 0, 25, 50 and then
        // 50, 75, 100. The merge adds the last 100.
        QTest::newRow("two tracks") << both << "" << QList<int>{0, 25, 50, 50, 75, 100, 100};
        // The recognizer does not run for a track without frames, so nothing is reported for it,
        // but it keeps its share of the scale: the first value seen is the 50 at which the second
        // track begins.
        QTest::newRow("microphone without frames")
            << both << "frameless" << QList<int>{50, 75, 100, 100};
        // Here the recognizer does run and prints its progress before it reports no speech, so the
        // values equal those of two good tracks.
        QTest::newRow("microphone without speech")
            << both << "empty" << QList<int>{0, 25, 50, 50, 75, 100, 100};
        QTest::newRow("one track unchanged")
            << QList<Speaker>{Speaker::system} << "" << QList<int>{0, 50, 100, 100};
        // Each value is (100 * tracks done + own progress) / 3, cut to a whole number: 50 / 3
        // gives 16, 100 / 3 gives 33, 200 / 3 gives 66 and 250 / 3 gives 83.
        QTest::newRow("three tracks truncate")
            << QList<Speaker>{Speaker::microphone, Speaker::system, Speaker::microphone} << ""
            << QList<int>{0, 16, 33, 33, 50, 66, 66, 83, 100, 100};
    }
    void progressMapping() {
        QFETCH(QList<Speaker>, tracks);
        QFETCH(QString, microphoneRun);
        QFETCH(QList<int>, progress);
        TestBundle bundle;
        addScriptedRecognizer(bundle);
        addModels(bundle);
        const QString models = modelsDir(bundle);
        for (const QString kind : {"microphone", "system"}) {
            writeFile(models + '/' + kind + ".progress", "PROGRESS 0\nPROGRESS 50\nPROGRESS 100\n");
            writeFile(models + '/' + kind + ".txt", "[0:0:1] 1\tx\n");
        }
        // The microphone's transcript written above may stay: the script looks for .empty before
        // .txt.
        if (microphoneRun == "empty")
            writeFile(models + "/microphone.empty", "");

        QList<SpeakerTrack> list;
        for (Speaker speaker : tracks) {
            const bool frameless = speaker == Speaker::microphone && microphoneRun == "frameless";
            // The microphone recording serves for the system track too. The scripted recognizer
            // does not listen to it; the file only has to hold frames and convert.
            list.append({frameless ? m_noFrames : m_microphone, speaker, 0});
        }
        TempFolder out;
        QList<int> seen;
        transcribeConversation(list, out.filePath("t.txt"), false, [&](int p) { seen.append(p); });
        QCOMPARE(seen, progress);
    }

    // Every line that the tracks held reaches the merged transcript, in time order: the merge
    // reads each track's lines while that track's text is still alive. Many lines of a size
    // that the allocator hands out again make a read of freed text show up as lost or mangled
    // lines even without a sanitizer.
    void mergeKeepsEveryLine() {
        constexpr int linesPerTrack = 40;
        TestBundle bundle;
        addScriptedRecognizer(bundle);
        addModels(bundle);
        QString microphone;
        QString system;
        QStringList expected;
        for (int i = 0; i < linesPerTrack; ++i) {
            const QString said = QStringLiteral("реплика %1 с микрофона, достаточно длинная, чтобы "
                                                "занять место в памяти")
                                     .arg(i);
            const QString heard = QStringLiteral("реплика %1 собеседника, тоже длинная, с "
                                                 "номером говорящего")
                                      .arg(i);
            // Microphone lines fall on even seconds and system lines on odd ones, so a right merge
            // alternates strictly between the tracks. For i = 35 the times are 70 and 71 s,
            // written as [0:1:10] and [0:1:11].
            microphone +=
                QStringLiteral("[0:%1:%2] ").arg(2 * i / 60).arg(2 * i % 60) + said + u'\n';
            system += QStringLiteral("[0:%1:%2] 1\t").arg((2 * i + 1) / 60).arg((2 * i + 1) % 60) +
                      heard + u'\n';
            expected << ConversationSegment::timestamp(2 * i) + QStringLiteral(" Вы: ") + said
                     << ConversationSegment::timestamp(2 * i + 1) + QStringLiteral(" Спикер 1: ") +
                            heard;
        }
        writeFile(modelsDir(bundle) + "/microphone.txt", microphone.toUtf8());
        writeFile(modelsDir(bundle) + "/system.txt", system.toUtf8());

        TempFolder out;
        transcribeConversation(
            {{m_microphone, Speaker::microphone, 0}, {m_system, Speaker::system, 0}},
            out.filePath("t.txt"), false);
        // Trimming takes off the line break that ends the transcript, which would otherwise stick
        // to the last entry after the split.
        const QStringList merged =
            readText(out.filePath("t.txt")).trimmed().split(QStringLiteral("\n\n"));
        // Two tracks of 40 lines make 80. Comparing the number first tells lost lines from mangled
        // ones.
        QCOMPARE(merged.size(), 2 * linesPerTrack);
        QCOMPARE(merged, expected);
    }

    // A recognizer failure of any other kind ends the merge, even after a good track.
    void recognizerFailures_data() {
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<QString>("message");
        // Progress lines are taken out wherever they stand, the rest keeps its order and line
        // break, and the first letter is made a capital.
        QTest::newRow("message without progress lines")
            << QByteArray("PROGRESS 10\nмодель повреждена\nPROGRESS 20\nостановка\n")
            << "Не удалось расшифровать запись. Модель повреждена\nостановка";
        // With no other output the detail is empty, and the fixed sentence keeps the blank that
        // would have separated the two.
        QTest::newRow("only progress")
            << QByteArray("PROGRESS 10\n") << "Не удалось расшифровать запись. ";
    }
    void recognizerFailures() {
        QFETCH(QByteArray, failure);
        QFETCH(QString, message);
        TestBundle bundle;
        addScriptedRecognizer(bundle);
        addModels(bundle);
        writeFile(modelsDir(bundle) + "/microphone.txt", "[0:0:1] a\n");
        // The script prints this file to standard output, while the one in
        // recognizerFailureNamingItsFiles writes to standard error: the message has to be picked
        // up from either.
        writeFile(modelsDir(bundle) + "/system.fail", failure);
        TempFolder out;
        try {
            transcribeConversation(
                {{m_microphone, Speaker::microphone, 0}, {m_system, Speaker::system, 0}},
                out.filePath("t.txt"), false);
            QFAIL("no failure");
        } catch (const Failure &error) {
            QCOMPARE(error.kind(), Failure::transcriptionFailed);
            QCOMPARE(error.localizedDescription(), message);
        }
        // The microphone's good transcript is not kept as a partial result.
        QCOMPARE(TempFolder::entries(out.path()), QStringList{});
    }

    void unusableRecognizerOutput() {
        TestBundle bundle;
        addScriptedRecognizer(bundle);
        addModels(bundle);
        TempFolder out;

        // Success without an output file: the final move reports the missing file.
        try {
            // This case has to come first: no microphone.txt exists yet, so the script exits with
            // 0 and writes nothing. The later cases put that file in place.
            transcribe(m_microphone, out.filePath("t.txt"), false, false);
            QFAIL("no failure");
        } catch (const SystemError &error) {
            QCOMPARE(error.code(), ENOENT);
        }

        // Text that is not UTF-8 cannot be merged.
        writeFile(modelsDir(bundle) + "/microphone.txt", "[0:0:1] \xff\xfe\n");
        // The bytes 0xff and 0xfe occur nowhere in UTF-8. A merge has to decode the text to sort
        // and label its lines, so it cannot pass them on.
        try {
            transcribeConversation({{m_microphone, Speaker::microphone, 0}}, out.filePath("t.txt"),
                                   false);
            QFAIL("no failure");
        } catch (const SystemError &error) {
            QVERIFY(!error.localizedDescription().isEmpty());
        }

        // Only lines without a time stamp: nothing was recognised.
        writeFile(modelsDir(bundle) + "/microphone.txt", "без времени\n[1:2] a\n");
        // One line has no bracket and the other only two numbers, so both are dropped. A merge
        // left without a single segment ends like one of silent tracks.
        try {
            transcribeConversation({{m_microphone, Speaker::microphone, 0}}, out.filePath("t.txt"),
                                   false);
            QFAIL("no failure");
        } catch (const Failure &error) {
            QCOMPARE(error.kind(), Failure::noSpeech);
        }
        QCOMPARE(TempFolder::entries(out.path()), QStringList{});
    }
};

// The main function made here sets up an application without a GUI, so the tests need no display.
// The moc file has to be included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TranscriptionTest)
#include "tst_transcription.moc"
