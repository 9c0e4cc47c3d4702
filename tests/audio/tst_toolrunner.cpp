/*
 * Checks how AudioExtraction finds ffmpeg and ffprobe and how runTool runs a program and turns its
 * end into a result or an exception. The tests put small fake executables into temporary folders,
 * run them through the real code and compare what comes back: trimmed output, a Failure with kind
 * and payload, a SystemError when the program could not start, or the numbers given to a progress
 * handler. Most cases are table rows, where a _data slot describes what the fake tool does and the
 * slot of the same name plays it. The child process registry is shared by the whole process, so
 * tests that look at it expect it to be empty again afterwards.
 */
#include "FakeTool.h"
#include "TempFolder.h"
#include "TestBundle.h"
#include "TestEnvironment.h"
#include "Thrown.h"
#include "audio/AudioExtraction.h"
#include "platform/ChildProcessRegistry.h"

#include <QDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

using AudioExtraction::Failure;

// progress_data has a QList<int> column, and test columns need a type that Qt's metatype system
// knows.
Q_DECLARE_METATYPE(QList<int>)

namespace {} // namespace

// Qt Test runs the slots in the order of their declaration and pairs each with the _data slot of
// its name. A QFETCH must repeat the column's name and type exactly, or the test aborts.
class ToolRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // ---- locating FFmpeg ----

    void search_data() {
        QTest::addColumn<QString>("bundled");   // exec, plain (not executable), none
        QTest::addColumn<QStringList>("tools"); // folders (under the temp folder) holding ffmpeg
        QTest::addColumn<QStringList>("plain"); // folders holding a non-executable ffmpeg
        QTest::addColumn<QString>("path");      // PATH; "@" stands for the temp folder
        QTest::addColumn<QString>("expected");  // folder of the result, "bundle", or "" for none
        QTest::newRow("bundle wins over everything")
            << "exec" << QStringList{"fixed1", "p1"} << QStringList{} << "@/p1"
            << "bundle";
        // The bundled file exists but lacks the execute permission, so the search goes on, past
        // the empty fixed1, to fixed2.
        QTest::newRow("bundle not executable")
            << "plain" << QStringList{"fixed2"} << QStringList{} << ""
            << "fixed2";
        QTest::newRow("fixed folders in order")
            << "none" << QStringList{"fixed1", "fixed2"} << QStringList{} << "@/p1"
            << "fixed1";
        // Both folders hold a tool; p2 wins because it comes first in PATH, whatever the order of
        // the tools column.
        QTest::newRow("PATH in order")
            << "none" << QStringList{"p1", "p2"} << QStringList{} << "@/p2:@/p1"
            << "p2";
        QTest::newRow("non-executable skipped")
            << "none" << QStringList{"p2"} << QStringList{"fixed1", "p1"} << "@/p1:@/p2"
            << "p2";
        // The search runs with the temp folder as working folder, so "p1" and "./p1" would lead to
        // a real tool if they were followed. Finding nothing proves that they were passed over.
        QTest::newRow("relative, empty and tilde entries never searched")
            << "none" << QStringList{"p1"} << QStringList{} << "p1::~/p1:./p1"
            << "";
        QTest::newRow("nothing anywhere") << "none" << QStringList{} << QStringList{} << ""
                                          << "";
    }
    // Lays out the row's files, then hands locateFFmpeg the bundle path, the fixed folders and the
    // PATH text as arguments, so that an FFmpeg installed on the machine cannot influence the
    // result.
    void search() {
        QFETCH(QString, bundled);
        QFETCH(QStringList, tools);
        QFETCH(QStringList, plain);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        TempFolder dir;
        // All the folders exist in every row; rows differ only in the files inside them.
        for (const char *folder : {"bundle", "fixed1", "fixed2", "p1", "p2"})
            dir.mkdir(QString::fromLatin1(folder));
        // The FakeTool object is gone at the end of the statement; the search relies on the file
        // it wrote staying in the folder.
        for (const QString &folder : tools)
            FakeTool(dir.filePath(folder), QStringLiteral("ffmpeg"));
        for (const QString &folder : plain)
            dir.write(folder + QStringLiteral("/ffmpeg"), "#!/bin/sh\n");
        const QString bundleTool = dir.filePath(QStringLiteral("bundle/ffmpeg"));
        if (bundled == QLatin1String("exec"))
            FakeTool(dir.filePath(QStringLiteral("bundle")), QStringLiteral("ffmpeg"));
        else if (bundled == QLatin1String("plain"))
            dir.write(QStringLiteral("bundle/ffmpeg"), "#!/bin/sh\n");
        // Relative entries are resolved against the working folder: make them resolvable.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // With "@" replaced, "@/p2:@/p1" becomes two absolute entries below the temp folder, in
        // the same order.
        const auto found = AudioExtraction::locateFFmpeg(
            bundleTool,
            {dir.filePath(QStringLiteral("fixed1")), dir.filePath(QStringLiteral("fixed2"))},
            QString(path).replace(u'@', dir.path()));
        // Restored before the comparison: a failing QCOMPARE returns at once and would leave the
        // later tests in a temp folder that is about to go.
        QDir::setCurrent(previous);
        const QString want =
            expected.isEmpty()
                ? QString()
                : dir.filePath(
                      (expected == QLatin1String("bundle") ? QStringLiteral("bundle") : expected) +
                      QStringLiteral("/ffmpeg"));
        // value_or turns "not found" into an empty string, which is what want holds for rows that
        // expect nothing.
        QCOMPARE(found.value_or(QString()), want);
    }

    // Covers the lookups without explicit folders, which take the bundle from the surroundings
    // that TestBundle sets up. The inner block ends the first bundle before the empty one is made.
    void bundleAndProbe() {
        {
            TestBundle bundle;
            FakeTool ffmpeg(bundle.libexecDir(), QStringLiteral("ffmpeg"));
            QCOMPARE(AudioExtraction::locateFFmpeg().value_or(QString()), ffmpeg.path());
            // No ffprobe beside the bundle's FFmpeg: absent, even though the system has one.
            QVERIFY(!AudioExtraction::locateFFprobe(ffmpeg.path()));
            // The same lookup that just found nothing must now succeed, so an earlier miss may not
            // be remembered.
            FakeTool ffprobe(bundle.libexecDir(), QStringLiteral("ffprobe"));
            QCOMPARE(AudioExtraction::locateFFprobe(ffmpeg.path()).value_or(QString()),
                     ffprobe.path());
        }
        // An empty bundle falls back to the system's tools.
        TestBundle empty;
        // Needs a real FFmpeg below /usr/ on the machine; without one the test fails rather than
        // skips.
        const auto system = AudioExtraction::locateFFmpeg();
        QVERIFY(system);
        QVERIFY(system->startsWith(QLatin1String("/usr/")));
    }

    // ---- output and classification ----

    void outcome_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode"); // -N: killed by signal N
        QTest::addColumn<bool>("withProgress");
        QTest::addColumn<int>("kind");     // -1: success
        QTest::addColumn<QString>("text"); // result or payload

        const QByteArray noStreams = "Stream map '0:a:0' matches no streams.\n"
                                     "To ignore this, add a trailing '?' to the map.\n";
        // Rows with exit code 0 expect the trimmed output back, even when it contains words that
        // would mean a missing audio stream after a failure.
        QTest::newRow("success returns trimmed output")
            << QByteArray("  opus \n\n") << 0 << false << -1 << "opus";
        QTest::newRow("texts are not looked at on success")
            << noStreams << 0 << false << -1 << QString::fromUtf8(noStreams).trimmed();
        QTest::newRow("no audio stream") << noStreams << 1 << false << int(Failure::noAudio) << "";
        QTest::newRow("no audio stream, recognizer too")
            << QByteArray("matches no streams\n") << 1 << true << int(Failure::noAudio) << "";
        // The phrase alone does not decide: here it is part of a path, so the failure stays a
        // general one and keeps the whole line as its payload.
        QTest::newRow("the words inside a path are no report")
            << QByteArray("/home/u/matches no streams/a.mp4: No such file or directory\n") << 1
            << false << int(Failure::ffmpeg)
            << "/home/u/matches no streams/a.mp4: No such file or directory";
        QTest::newRow("no speech") << QByteArray("PROGRESS 10\ntranscript-empty\n") << 3 << true
                                   << int(Failure::noSpeech) << "";
        // Same exit code 3 as the row before, but the marker is only part of a file name, so the
        // text is reported instead of noSpeech.
        QTest::newRow("no speech inside a path is no report")
            << QByteArray("cannot open /tmp/transcript-empty.pcm\n") << 3 << true
            << int(Failure::transcriptionFailed) << "cannot open /tmp/transcript-empty.pcm";
        QTest::newRow("tool failure carries its text")
            << QByteArray("Invalid data found when processing input\n") << 1 << false
            << int(Failure::ffmpeg) << "Invalid data found when processing input";
        QTest::newRow("killed without output")
            << QByteArray() << -SIGKILL << false << int(Failure::ffmpeg) << "";
        QTest::newRow("killed after printing")
            << QByteArray("half\n") << -SIGTERM << false << int(Failure::ffmpeg) << "half";
        QTest::newRow("recognizer with only progress lines")
            << QByteArray("PROGRESS 1\nPROGRESS 50\n") << 2 << true
            << int(Failure::transcriptionFailed) << "";
        // Both progress lines and the blank line are dropped and the rest is joined again: four
        // pieces of text shrink to "model broken" and "bye".
        QTest::newRow("recognizer text without progress lines or blank lines")
            << QByteArray("PROGRESS 5\nmodel broken\n\nPROGRESS 6\nbye\n") << 2 << true
            << int(Failure::transcriptionFailed) << "model broken\nbye";
    }
    void outcome() {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(bool, withProgress);
        QFETCH(int, kind);
        QFETCH(QString, text);
        TempFolder dir;
        FakeTool tool(dir.path(), QStringLiteral("tool"));
        tool.setOutput(output);
        // One column carries both ways to end: -SIGTERM makes the tool end by signal SIGTERM, 2
        // makes it exit with code 2.
        if (exitCode < 0)
            tool.setSignal(-exitCode);
        else
            tool.setExitCode(exitCode);
        // The handler does nothing, but its presence matters: with one, an unexplained failure is
        // transcriptionFailed, without one it is ffmpeg.
        AudioExtraction::ProgressHandler progress;
        if (withProgress)
            progress = [](int) {};
        QString result;
        const auto failure = thrown<Failure>(
            [&] { result = AudioExtraction::runTool(tool.path(), {}, {}, progress); });
        // Success rows must leave here, as the checks below demand a failure.
        if (kind < 0) {
            QVERIFY(!failure);
            QCOMPARE(result, text);
            return;
        }
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), kind);
        QCOMPARE(failure->payload(), text);
    }

    // The payload is appended directly to the message, so with an empty payload the first two
    // texts end in a blank. The one for a missing FFmpeg stands alone and has none.
    void messagesWithEmptyPayload() {
        QCOMPARE(Failure(Failure::ffmpeg).localizedDescription(),
                 QStringLiteral("Не удалось прочитать или преобразовать запись. "));
        QCOMPARE(Failure(Failure::transcriptionFailed).localizedDescription(),
                 QStringLiteral("Не удалось расшифровать запись. "));
        QCOMPARE(Failure(Failure::missingFFmpeg).localizedDescription(),
                 QStringLiteral("FFmpeg не найден. Установите его командой sudo apt install ffmpeg "
                                "и повторите попытку."));
    }

    void tail_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("payload");
        const QByteArray head(6000, 'a');
        // Capitals: the description starts the tool's text as a sentence.
        const QByteArray last(4096, 'Z');
        QTest::newRow("10000 bytes keep the last 4096") << (head + last) << QString(last);
        // "я" is two bytes; the cut falls between them.
        QByteArray split = QByteArray(100, 'b') + QByteArray("я") + QByteArray(4095, 'c');
        // The output has 100 + 2 + 4095 = 4197 bytes, so the last 4096 begin with the second byte
        // of the letter. Alone it decodes to one replacement character, followed by 4095 times
        // 'c'.
        QTest::newRow("cut inside a character")
            << split << (QString(QChar::ReplacementCharacter) + QString(4095, u'c'));
        // A megabyte is more than a pipe holds by default, so the tool can finish only if it is
        // read while it runs. The ending takes 15 bytes with both line breaks, which leaves 4081
        // times 'Q'; the last line break is trimmed after the cut, not before.
        QTest::newRow("megabytes do not block the pipe")
            << (QByteArray(1 << 20, 'Q') + "\nend of report\n")
            << (QString(4096 - 15, u'Q') + QStringLiteral("\nend of report"));
    }
    void tail() {
        QFETCH(QByteArray, output);
        QFETCH(QString, payload);
        TempFolder dir;
        FakeTool tool(dir.path(), QStringLiteral("tool"));
        tool.setOutput(output);
        tool.setExitCode(1);
        const auto failure = thrown<Failure>([&] { AudioExtraction::runTool(tool.path(), {}); });
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Failure::ffmpeg);
        QCOMPARE(failure->payload(), payload);
        // The payload appears unchanged in the message because each row's begins with a capital or
        // with a character that has no case.
        QCOMPARE(failure->localizedDescription(),
                 QStringLiteral("Не удалось прочитать или преобразовать запись. ") + payload);
    }

    void progress_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("plain") << QByteArray("PROGRESS 42\n") << QList<int>{42};
        QTest::newRow("several in order")
            << QByteArray("PROGRESS 0\nnoise\nPROGRESS 50\nPROGRESS 100\n")
            << QList<int>{0, 50, 100};
        // Exactly one blank may follow the word, and the rest of the line must be a number and
        // nothing else; the carriage return below spoils it just as the percent sign does.
        QTest::newRow("two blanks") << QByteArray("PROGRESS  42\n") << QList<int>{};
        QTest::newRow("percent sign") << QByteArray("PROGRESS 42%\n") << QList<int>{};
        QTest::newRow("nothing after the prefix") << QByteArray("PROGRESS \n") << QList<int>{};
        QTest::newRow("carriage return") << QByteArray("PROGRESS 42\r\n") << QList<int>{};
        QTest::newRow("lower case") << QByteArray("progress 42\n") << QList<int>{};
        QTest::newRow("indented") << QByteArray(" PROGRESS 42\n") << QList<int>{};
        QTest::newRow("sign") << QByteArray("PROGRESS +7\nPROGRESS -0\n") << QList<int>{7, 0};
        QTest::newRow("clamped below") << QByteArray("PROGRESS -5\n") << QList<int>{0};
        QTest::newRow("clamped above") << QByteArray("PROGRESS 250\n") << QList<int>{100};
        // Numbers beyond any integer type are clamped by their sign, to 100 or 0, not dropped as
        // unreadable.
        QTest::newRow("too large for any integer")
            << QByteArray("PROGRESS 99999999999999999999999999\nPROGRESS -99999999999999999999\n")
            << QList<int>{100, 0};
        // Only a line with its line break counts: "PROGRESS 9" could still be the start of a
        // longer number.
        QTest::newRow("unterminated last line") << QByteArray("PROGRESS 9") << QList<int>{};
        // The filler and its line break take 4091 bytes, so a full first read of 4096 ends after
        // "PROGR" and the rest must be joined from the next one.
        QTest::newRow("a line across the 4096-byte reads")
            << (QByteArray(4090, 'x') + "\nPROGRESS 33\n") << QList<int>{33};
        QTest::newRow("an overlong unterminated line is dropped, later lines count")
            << (QByteArray(5000, 'y') + "\nPROGRESS 3\n" + QByteArray(9000, 'w') + "\nPROGRESS 4\n")
            << QList<int>{3, 4};
    }
    void progress() {
        QFETCH(QByteArray, output);
        QFETCH(QList<int>, values);
        TempFolder dir;
        FakeTool tool(dir.path(), QStringLiteral("transcribe"));
        tool.setOutput(output);
        QList<int> seen;
        // The list is compared as soon as runTool returns, so the handler must have been called
        // for every line by then, in order.
        AudioExtraction::runTool(tool.path(), {}, {}, [&](int value) { seen.append(value); });
        QCOMPARE(seen, values);
    }

    void argumentsAndFolder() {
        TempFolder dir;
        const QString work = dir.mkdir(QStringLiteral("models"));
        FakeTool tool(dir.path(), QStringLiteral("tool"));
        // A shell would split, expand or run these; the empty string must also arrive as an
        // argument of its own.
        const QStringList arguments{QStringLiteral("with blank"), QStringLiteral("$HOME;`id`"),
                                    QStringLiteral("путь/файл.mp3"), QString(),
                                    QStringLiteral("*")};
        AudioExtraction::runTool(tool.path(), arguments, work);
        QCOMPARE(tool.lastArguments(), arguments); // passed as they are, no shell
        QCOMPARE(tool.lastWorkingDirectory(), work);
        // Without a folder the tool runs in the working folder of the test program.
        AudioExtraction::runTool(tool.path(), {});
        QCOMPARE(tool.lastWorkingDirectory(), QDir::currentPath());
    }

    // The script counts the bytes of its standard input. "0" shows that the input was empty and
    // also that it ended, since wc would otherwise keep waiting.
    void standardInputIsEmpty() {
        TempFolder dir;
        const QString script = dir.write(QStringLiteral("reader"), "#!/bin/sh\nwc -c\n");
        QFile(script).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(AudioExtraction::runTool(script, {}), QStringLiteral("0"));
    }

    void startFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("missing executable") << "missing" << ENOENT;
        QTest::newRow("not executable") << "plain" << EACCES;
        // The script itself exists and is executable; the system gives ENOENT for the interpreter
        // named in its first line.
        QTest::newRow("missing interpreter") << "interpreter" << ENOENT;
        QTest::newRow("missing working folder") << "folder" << ENOENT;
    }
    // A program that cannot be started is reported as a SystemError with the system's error
    // number, unlike one that ran and failed, which gives a Failure.
    void startFailures() {
        QFETCH(QString, kind);
        QFETCH(int, error);
        TempFolder dir;
        QString program = dir.filePath(QStringLiteral("missing"));
        QString folder;
        if (kind == QLatin1String("plain")) {
            program = dir.write(QStringLiteral("plain"), "#!/bin/sh\n");
        } else if (kind == QLatin1String("interpreter")) {
            program = dir.write(QStringLiteral("broken"), "#!/nonexistent/sh\n");
            QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        } else if (kind == QLatin1String("folder")) {
            // The program is a working one here, so only the missing folder can cause the error.
            program = FakeTool(dir.path(), QStringLiteral("tool")).path();
            folder = dir.filePath(QStringLiteral("gone"));
        }
        try {
            AudioExtraction::runTool(program, {}, folder);
            QFAIL("started");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), error);
        }
        // A failed start must leave no entry behind in the registry.
        QCOMPARE(ChildProcessRegistry::count(), 0);
    }

    void registeredWhileRunning() {
        TempFolder dir;
        FakeTool tool(dir.path(), QStringLiteral("tool"));
        // Stays -1 if the handler is not called, so the check for 1 also proves that it ran.
        int during = -1;
        tool.setOutput("PROGRESS 1\n");
        // The handler runs while runTool is still busy with the child, which makes it the place to
        // see the registry's entry; after the return the entry must be gone.
        AudioExtraction::runTool(tool.path(), {}, {},
                                 [&](int) { during = ChildProcessRegistry::count(); });
        QCOMPARE(during, 1);
        QCOMPARE(ChildProcessRegistry::count(), 0);
    }
};

QTEST_GUILESS_MAIN(ToolRunnerTest)
#include "tst_toolrunner.moc"
