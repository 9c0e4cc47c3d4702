/*
 * Checks how transcript text becomes numbered lines, how a line yields a time stamp and a speaker
 * label, and how both are written out again, plain or with links. A transcript is built from the
 * text alone; speaker names and per-line reassignments are handed to each query, so the parsed
 * text is never edited here. Line indexes start at 0, count blank lines too, and tie the parts
 * together: they select utterances and cues, key the reassignments and end the links. The tests
 * share only constants, so they do not depend on one another's order.
 */
#include "TestEnvironment.h"
#include "audio/SpeakerTranscript.h"

#include <QtTest>

using Track = SpeakerTranscript::AudioTrack;
using Names = SpeakerTranscript::Names;
using Assignments = SpeakerTranscript::Assignments;

// QFETCH and the data tables pass values through Qt's meta-type system, which has to know these
// types. The macro specializes a Qt template, so it must stand at global scope, outside the
// unnamed namespace below, and before the first table that uses the type.
Q_DECLARE_METATYPE(Names)
Q_DECLARE_METATYPE(Assignments)
Q_DECLARE_METATYPE(LinkedText)

namespace {
// The link expected on a time stamp. The number is the line's index in the whole text, not a count
// of utterances, so a blank line before it moves it on by one.
QString play(int line) {
    return QStringLiteral("tessaly-play://utterance/%1").arg(line);
}
// The link expected on a speaker label. It carries the same line index as play() and differs in
// the scheme, so a stamp and a label whose links were swapped do not compare equal.
QString correct(int line) {
    return QStringLiteral("tessaly-speaker://utterance/%1").arg(line);
}
// Builds an expected value out of pairs of text and link, in reading order; {} as the link means
// plain text. It goes through the same append() as any LinkedText, so neighbouring plain pieces
// join into one run and a row need not cut them in any special way.
LinkedText linked(std::initializer_list<std::pair<QString, QString>> runs) {
    LinkedText text;
    for (const auto &[part, link] : runs)
        text.append(part, link);
    return text;
}

// A two-track transcript: microphone lines and remote lines, blank lines between them.
const QString conversation = QStringLiteral("[00:00:01] Вы: Добрый день\n"        // 0
                                            "\n"                                  // 1
                                            "[00:00:02] Спикер 1: Здравствуйте\n" // 2
                                            "\n"                                  // 3
                                            "[00:00:02] Вы: Начнём\n"             // 4
                                            "\n"                                  // 5
                                            "[00:00:05] Спикер 2: Да\n"           // 6
                                            "\n"                                  // 7
                                            "[00:00:09] Собеседники: Шум\n");     // 8
} // namespace

// Qt Test calls a slot once for each row that the slot of the same name with _data adds. QFETCH
// finds a column by the variable's name and type, so renaming one without the other compiles and
// fails only when the test runs.
class SpeakerTranscriptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Zero has a wording of its own; the other numbers follow the common word as they are, sign
    // included. label() therefore accepts numbers that a transcript line may not carry: -1 gets a
    // label here, yet a line labelled with -1 has no speaker in speakerLabels.
    void defaultLabels_data() {
        QTest::addColumn<qint64>("speaker");
        QTest::addColumn<QString>("label");
        // The cast matters: a row takes the type of the value streamed into it, and a plain int in
        // a qint64 column is refused at run time.
        QTest::newRow("remote side") << qint64(0) << "Собеседники";
        QTest::newRow("first speaker") << qint64(1) << "Спикер 1";
        QTest::newRow("negative keeps sign") << qint64(-1) << "Спикер -1";
        // Cut to 32 bits, this number would come out as 705032704.
        QTest::newRow("beyond 32 bits") << qint64(5000000000) << "Спикер 5000000000";
    }
    void defaultLabels() {
        QFETCH(qint64, speaker);
        QFETCH(QString, label);
        QCOMPARE(SpeakerTranscript::label(speaker), label);
    }

    // A stamp starts at the line's first character and holds three whole numbers between "[" and
    // the first "]". Hours run from 0 to the largest 64-bit number, minutes and seconds from 0 to
    // 59; [0:01:05] gives 0 * 3600 + 1 * 60 + 5 = 65. A sign is accepted as long as the value is
    // not below zero, a blank is not. In rows that are not valid the last two columns are only
    // fillers, as the test returns before reading them.
    void timestamps_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("speaker line")
            << "[0:01:05] Спикер 2: Добрый день" << true << 65.0 << "[0:01:05]";
        QTest::newRow("microphone line") << "[00:00:07] Вы: Да" << true << 7.0 << "[00:00:07]";
        QTest::newRow("no label") << "[0:00:03] Привет" << true << 3.0 << "[0:00:03]";
        QTest::newRow("one-digit parts") << "[0:1:2] a" << true << 62.0 << "[0:1:2]";
        // Hours are neither limited to two digits nor carried into days: 125 * 3600 = 450000.
        QTest::newRow("hours over 99") << "[125:00:00] a" << true << 450000.0 << "[125:00:00]";
        QTest::newRow("minus zero") << "[-0:00:05] a" << true << 5.0 << "[-0:00:05]";
        QTest::newRow("plus sign") << "[+1:00:00] a" << true << 3600.0 << "[+1:00:00]";
        // These hours times 3600 do not fit a 64-bit integer, so the seconds have to be worked out
        // as double. At this size neighbouring doubles lie millions apart, so the row checks the
        // magnitude and the kept stamp, not the last 3599 seconds.
        QTest::newRow("largest hours")
            << "[9223372036854775807:59:59]" << true << (9223372036854775807.0 * 3600.0 + 3599.0)
            << "[9223372036854775807:59:59]";
        QTest::newRow("carriage return stays in line")
            << "[0:00:04] a\r" << true << 4.0 << "[0:00:04]";
        QTest::newRow("nothing after stamp") << "[0:00:04]" << true << 4.0 << "[0:00:04]";
        QTest::newRow("empty piece") << "[1::05] a" << false << 0.0 << "";
        QTest::newRow("minutes 60") << "[1:60:00] a" << false << 0.0 << "";
        QTest::newRow("seconds 60") << "[1:00:60] a" << false << 0.0 << "";
        QTest::newRow("two parts") << "[1:2] a" << false << 0.0 << "";
        QTest::newRow("four parts") << "[1:2:3:4] a" << false << 0.0 << "";
        // The first "]" ends the stamp, which leaves "0:0", two parts instead of three; the later
        // bracket is not tried.
        QTest::newRow("bracket closes early") << "[0:0]:1] a" << false << 0.0 << "";
        QTest::newRow("negative hours") << "[-1:00:00] a" << false << 0.0 << "";
        QTest::newRow("negative minutes") << "[0:-1:00] a" << false << 0.0 << "";
        QTest::newRow("blank inside") << "[0: 1:00] a" << false << 0.0 << "";
        // One more than the largest 64-bit number: the stamp is refused, not wrapped round or held
        // at the limit.
        QTest::newRow("hours overflow") << "[9223372036854775808:00:00] a" << false << 0.0 << "";
        QTest::newRow("no closing bracket") << "[0:00:01 a" << false << 0.0 << "";
        QTest::newRow("not at start") << " [0:00:01] a" << false << 0.0 << "";
        QTest::newRow("empty line") << "" << false << 0.0 << "";
        // The first digit is an Arabic-Indic zero. Unicode counts it as a digit, the stamp does
        // not.
        QTest::newRow("non-ASCII digits") << "[٠:00:01] a" << false << 0.0 << "";
        QTest::newRow("combining mark on bracket") << "[\u03010:00:01] a" << false << 0.0 << "";
        // A mark on the first "]" makes another character; a later "]" then closes the stamp.
        QTest::newRow("combining mark on close")
            << "[0:00:01]\u0301 [0:00:02] a" << false << 0.0 << "";
    }
    // Reads the stamp through playbackCue(), as the cue exists only for a line with a valid time.
    // Tracks are not separate here, so even the remote speaker's row plays the primary track, and
    // with a single line there is nothing to end the cue.
    void timestamps() {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(double, seconds);
        QFETCH(QString, stamp);
        const SpeakerTranscript transcript(line);
        QCOMPARE(transcript.lineCount(), 1);
        const auto cue = transcript.playbackCue(0, false);
        QCOMPARE(cue.has_value(), valid);
        // The cue is empty in these rows, and reading through it below would be undefined
        // behaviour.
        if (!valid)
            return;
        QCOMPARE(cue->start, seconds);
        QCOMPARE(cue->timestamp, stamp);
        QCOMPARE(cue->track, Track::primary);
        QVERIFY(!cue->nextStart);
    }

    // A labelled line is a bracketed piece at its start, exactly one blank, the label and a colon.
    // The label is either the fixed word for the remote side, read as speaker 0, or the speaker
    // word, one blank and a whole number from 1 up. What stands in the brackets need not be a
    // valid time. In rows without a speaker the last three columns are not compared.
    void speakerLabels_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("hasSpeaker");
        QTest::addColumn<qint64>("speaker");
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<QString>("text");
        QTest::newRow("numbered") << "[0:01:05] Спикер 2: Добрый день" << true << qint64(2)
                                  << "[0:01:05]"
                                  << "Добрый день";
        QTest::newRow("remote side")
            << "[0:00:01] Собеседники: Алло" << true << qint64(0) << "[0:00:01]"
            << "Алло";
        // The number is read as a value, so the zero is lost: lines marked 02 and 2 belong to the
        // same speaker.
        QTest::newRow("leading zero")
            << "[0:00:01] Спикер 02: x" << true << qint64(2) << "[0:00:01]"
            << "x";
        QTest::newRow("plus sign") << "[0:00:01] Спикер +3: x" << true << qint64(3) << "[0:00:01]"
                                   << "x";
        QTest::newRow("beyond 32 bits")
            << "[0:00:01] Спикер 99999999999: x" << true << qint64(99999999999) << "[0:00:01]"
            << "x";
        // Speaker and time are judged apart: this line can be corrected, though it offers nothing
        // to play.
        QTest::newRow("no valid time") << "[x] Спикер 3: Текст" << true << qint64(3) << "[x]"
                                       << "Текст";
        QTest::newRow("text trimmed of blanks and tabs")
            << "[0:00:01] Спикер 1: \t Привет \t" << true << qint64(1) << "[0:00:01]"
            << "Привет";
        // Only blanks and tabs are trimmed. QString::trimmed() would take the "\r" too, and with
        // it part of the original text.
        QTest::newRow("carriage return not trimmed")
            << "[0:00:01] Спикер 1: Привет\r" << true << qint64(1) << "[0:00:01]"
            << "Привет\r";
        // The first colon ends the label; later ones belong to the text.
        QTest::newRow("colon in text")
            << "[0:00:01] Спикер 1: время: 5" << true << qint64(1) << "[0:00:01]"
            << "время: 5";
        QTest::newRow("empty text") << "[0:00:01] Спикер 1:" << true << qint64(1) << "[0:00:01]"
                                    << "";
        QTest::newRow("microphone") << "[00:00:07] Вы: Да" << false << qint64(0) << ""
                                    << "";
        QTest::newRow("recognizer line") << "[0:00:03] Привет" << false << qint64(0) << ""
                                         << "";
        // Zero is the remote side's number and can be reached only by that side's own word, never
        // by a written 0.
        QTest::newRow("speaker 0") << "[0:00:01] Спикер 0: x" << false << qint64(0) << ""
                                   << "";
        QTest::newRow("speaker -1") << "[0:00:01] Спикер -1: x" << false << qint64(0) << ""
                                    << "";
        QTest::newRow("speaker 2a") << "[0:00:01] Спикер 2a: x" << false << qint64(0) << ""
                                    << "";
        QTest::newRow("nothing after prefix") << "[0:00:01] Спикер : x" << false << qint64(0) << ""
                                              << "";
        QTest::newRow("singular") << "[0:00:01] Собеседник: x" << false << qint64(0) << ""
                                  << "";
        QTest::newRow("no blank after bracket")
            << "[0:00:01]Спикер 1: x" << false << qint64(0) << ""
            << "";
        QTest::newRow("two blanks") << "[0:00:01]  Спикер 1: x" << false << qint64(0) << ""
                                    << "";
        QTest::newRow("no colon") << "[0:00:01] Спикер 1 x" << false << qint64(0) << ""
                                  << "";
        QTest::newRow("no-break space") << "[0:00:01] Спикер\u00a01: x" << false << qint64(0) << ""
                                        << "";
        QTest::newRow("speaker overflow")
            << "[0:00:01] Спикер 9223372036854775808: x" << false << qint64(0) << ""
            << "";
        QTest::newRow("not at start") << "x[0:00:01] Спикер 1: x" << false << qint64(0) << ""
                                      << "";
        // The colon carries a mark, so the label runs on to the next plain colon.
        QTest::newRow("combining mark on colon")
            << "[0:00:01] Спикер 1:\u0301 a: b" << false << qint64(0) << ""
            << "";
    }
    // Asks for the utterance with no reassignments, so the current speaker has to equal the
    // original one. The last check sets the remote side apart: it is an editable utterance, but
    // speaker 0 is not among the detected speakers.
    void speakerLabels() {
        QFETCH(QString, line);
        QFETCH(bool, hasSpeaker);
        QFETCH(qint64, speaker);
        QFETCH(QString, timestamp);
        QFETCH(QString, text);
        const SpeakerTranscript transcript(line);
        QCOMPARE(transcript.hasEditableUtterances(), hasSpeaker);
        const auto utterance = transcript.utterance(0, {});
        QCOMPARE(utterance.has_value(), hasSpeaker);
        if (!hasSpeaker) {
            QVERIFY(transcript.detectedSpeakers().isEmpty());
            return;
        }
        QCOMPARE(utterance->line, 0);
        QCOMPARE(utterance->originalSpeaker, speaker);
        QCOMPARE(utterance->currentSpeaker, speaker);
        QCOMPARE(utterance->timestamp, timestamp);
        QCOMPARE(utterance->text, text);
        QCOMPARE(transcript.detectedSpeakers().contains(speaker), speaker >= 1);
    }

    // The line count is the number of "\n" plus one, so even an empty text has one line. An index
    // outside the text gives an empty result for utterances and cues alike.
    void lineSplitting() {
        const SpeakerTranscript empty(QString{});
        QCOMPARE(empty.lineCount(), 1);
        QVERIFY(!empty.hasEditableUtterances());
        QVERIFY(empty.detectedSpeakers().isEmpty());
        QVERIFY(!empty.playbackCue(0, false));
        QVERIFY(!empty.utterance(0, {}));

        // Only "\n" ends a line; a final "\n" leaves an empty last line.
        const SpeakerTranscript text(QStringLiteral("[0:00:01] Спикер 1: a\r\n[0:00:02] Спикер 2: "
                                                    "b\u2028[0:00:03] Спикер 3: c\n"));
        QCOMPARE(text.lineCount(), 3);
        QCOMPARE(text.utterance(0, {})->text, QStringLiteral("a\r"));
        QCOMPARE(text.utterance(1, {})->text, QStringLiteral("b\u2028[0:00:03] Спикер 3: c"));
        QCOMPARE(text.detectedSpeakers(), (QSet<qint64>{1, 2}));
        QVERIFY(!text.utterance(2, {}));
        QVERIFY(!text.utterance(3, {}));
        QVERIFY(!text.utterance(-1, {}));
        QVERIFY(!text.playbackCue(3, false));
        QVERIFY(!text.playbackCue(-1, false));

        // A long text is counted in blocks of 65,535 characters: breaks at a block's edges, and
        // more of them in one block than a 16-bit count holds, each end a line.
        QString lines(200000, u'x');
        // With blocks of 65535 characters, 65534 is the last place of the first block, 65535 the
        // first of the second and 131070 the first of the third. The text's own first and last
        // characters are breaks as well: six breaks, seven lines.
        for (const qsizetype at : {qsizetype(0), qsizetype(65533), qsizetype(65534),
                                   qsizetype(65535), qsizetype(131070), qsizetype(199999)})
            lines[at] = u'\n';
        QCOMPARE(SpeakerTranscript(lines).lineCount(), 7);
        // A total kept in 16 bits would wrap to 4464 breaks.
        const QString breaks(70000, u'\n');
        QCOMPARE(SpeakerTranscript(breaks).lineCount(), 70001);
        // The breaks fill the first block exactly, so the labelled line begins with the second
        // block. This checks that a line's start is found across the edge, not only that lines are
        // counted.
        const SpeakerTranscript labelled(QStringLiteral("\n").repeated(65535) +
                                         QStringLiteral("[0:00:01] Спикер 4: d"));
        QCOMPARE(labelled.lineCount(), 65536);
        QCOMPARE(labelled.utterance(65535, {})->originalSpeaker, 4);
    }

    void utteranceReassignment() {
        const SpeakerTranscript transcript(conversation);
        QVERIFY(!transcript.utterance(0, {})); // microphone lines are never utterances
        QVERIFY(!transcript.utterance(1, {})); // blank line
        const auto moved = transcript.utterance(6, Assignments{{6, 3}, {2, 7}});
        QVERIFY(moved);
        QCOMPARE(moved->originalSpeaker, 2);
        QCOMPARE(moved->currentSpeaker, 3);
        const auto remote = transcript.utterance(8, Assignments{{6, 3}});
        QCOMPARE(remote->originalSpeaker, 0);
        QCOMPARE(remote->currentSpeaker, 0);
        QCOMPARE(remote->text, QStringLiteral("Шум"));
    }

    // The list joins the speakers detected in the text, the targets of reassignments and the
    // speakers that have names, in rising order, each once and from 1 up.
    void speakerNumbers_data() {
        QTest::addColumn<Assignments>("assignments");
        QTest::addColumn<Names>("names");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::newRow("detected only") << Assignments{} << Names{} << QList<qint64>{1, 2};
        QTest::newRow("assigned speaker without a line")
            << Assignments{{6, 3}} << Names{} << QList<qint64>{1, 2, 3};
        QTest::newRow("named, zero and negatives left out")
            << Assignments{{2, 0}, {4, -2}} << Names{{5, "Анна"}, {0, "Все"}, {-1, "x"}}
            << QList<qint64>{1, 2, 5};
        QTest::newRow("no repeats")
            << Assignments{{2, 2}, {8, 1}} << Names{{1, "Борис"}} << QList<qint64>{1, 2};
    }
    void speakerNumbers() {
        QFETCH(Assignments, assignments);
        QFETCH(Names, names);
        QFETCH(QList<qint64>, numbers);
        QCOMPARE(SpeakerTranscript(conversation).speakerNumbers(assignments, names), numbers);
    }

    // A cue ends at the first later line that starts strictly after it. With separate tracks only
    // lines of the same side count, remote lines on the system track and microphone lines on the
    // primary; without them every timed line counts and plays the primary track.
    void playbackCues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("separateTracks");
        QTest::addColumn<Track>("track");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("nextStart"); // negative: none
        QTest::newRow("remote ends at next remote line")
            << conversation << 2 << true << Track::system << 2.0 << 5.0;
        QTest::newRow("microphone skips same time")
            << conversation << 0 << true << Track::primary << 1.0 << 2.0;
        // The remote lines at 5 and 9 seconds follow, but they do not end a microphone cue while
        // the tracks are separate.
        QTest::newRow("last microphone line")
            << conversation << 4 << true << Track::primary << 2.0 << -1.0;
        QTest::newRow("any kind without separate tracks")
            << conversation << 2 << false << Track::primary << 2.0 << 5.0;
        QTest::newRow("equal time does not end the cue")
            << conversation << 0 << false << Track::primary << 1.0 << 2.0;
        QTest::newRow("last timed line")
            << conversation << 8 << true << Track::system << 9.0 << -1.0;
        QTest::newRow("microphone line, one track") << "[00:00:07] Вы: Да\n[00:00:09] Спикер 1: x"
                                                    << 0 << true << Track::primary << 7.0 << -1.0;
        // From 5 seconds on, the search passes a line without a time, one at 4 and one at an equal
        // 5, and stops at 6. Times may run backwards in the text.
        QTest::newRow("untimed and earlier lines passed over")
            << "[0:00:05] a\n[x] b\n[0:00:04] c\n[0:00:05] d\n[0:00:06] e" << 0 << false
            << Track::primary << 5.0 << 6.0;
    }
    void playbackCues() {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(bool, separateTracks);
        QFETCH(Track, track);
        QFETCH(double, start);
        QFETCH(double, nextStart);
        const auto cue = SpeakerTranscript(text).playbackCue(line, separateTracks);
        QVERIFY(cue);
        QCOMPARE(cue->track, track);
        QCOMPARE(cue->start, start);
        // A negative number can stand for "no next start" because a stamp below zero is not valid.
        QCOMPARE(cue->nextStart.has_value(), nextStart >= 0);
        if (nextStart >= 0)
            QCOMPARE(*cue->nextStart, nextStart);
    }

    // With no names and no reassignments the text has to come back character for character,
    // carriage returns and a missing last break included. The row with 02 tells this apart from
    // the second check in the test, where one unrelated name is enough to have the labels written
    // anew.
    void renderUnchanged_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("final line break") << conversation;
        QTest::newRow("no final line break") << conversation.chopped(1);
        QTest::newRow("two-digit speaker kept") << QStringLiteral("[0:00:01] Спикер 02: a");
        QTest::newRow("carriage returns") << QStringLiteral("[0:00:01] Спикер 1: a\r\n\r\n");
        QTest::newRow("empty") << QString();
        QTest::newRow("only line breaks") << QStringLiteral("\n\n");
    }
    void renderUnchanged() {
        QFETCH(QString, text);
        const SpeakerTranscript transcript(text);
        QCOMPARE(transcript.render({}, {}), text);
        // Naming a speaker that does not occur rewrites labels to their defaults only.
        QCOMPARE(transcript.render(Names{{42, "x"}}, {}),
                 QString(text).replace(QStringLiteral("Спикер 02"), QStringLiteral("Спикер 2")));
    }

    // The speaker is settled first, by the line's reassignment if there is one, and then written
    // by name, or by the default label when it has none. Names thus reach all lines of a speaker,
    // reassignments a single line.
    void renderNamesAndAssignments_data() {
        QTest::addColumn<Names>("names");
        QTest::addColumn<Assignments>("assignments");
        QTest::addColumn<QString>("expected");
        const QString text = QStringLiteral("[0:00:01] Спикер 2: a\n[0:00:02] Вы: b\n"
                                            "[0:00:03] Спикер 1: c\n[0:00:04] Спикер 2: d\n");
        QTest::newRow("name for speaker 2")
            << Names{{2, "Анна"}} << Assignments{}
            << "[0:00:01] Анна: a\n[0:00:02] Вы: b\n[0:00:03] Спикер 1: c\n[0:00:04] Анна: d\n";
        QTest::newRow("reassign one line") << Names{} << Assignments{{3, 3}}
                                           << "[0:00:01] Спикер 2: a\n[0:00:02] Вы: b\n[0:00:03] "
                                              "Спикер 1: c\n[0:00:04] Спикер 3: d\n";
        QTest::newRow("microphone line not reassigned")
            << Names{} << Assignments{{1, 3}}
            << "[0:00:01] Спикер 2: a\n[0:00:02] Вы: b\n[0:00:03] Спикер 1: c\n[0:00:04] Спикер 2: "
               "d\n";
        QTest::newRow("reassigned to named, empty name verbatim")
            << Names{{5, "Борис"}, {1, ""}} << Assignments{{0, 5}, {9, 5}}
            << "[0:00:01] Борис: a\n[0:00:02] Вы: b\n[0:00:03] : c\n[0:00:04] Спикер 2: d\n";
        // Zero is a valid target, although speakerNumbers() does not list it.
        QTest::newRow("to the remote side") << Names{} << Assignments{{2, 0}}
                                            << "[0:00:01] Спикер 2: a\n[0:00:02] Вы: b\n"
                                               "[0:00:03] Собеседники: c\n[0:00:04] Спикер 2: d\n";
    }
    void renderNamesAndAssignments() {
        QFETCH(Names, names);
        QFETCH(Assignments, assignments);
        QFETCH(QString, expected);
        const SpeakerTranscript transcript(
            QStringLiteral("[0:00:01] Спикер 2: a\n[0:00:02] Вы: b\n[0:00:03] Спикер 1: "
                           "c\n[0:00:04] Спикер 2: d\n"));
        QCOMPARE(transcript.render(names, assignments), expected);
    }

    // A stamp is linked when its time is valid and the line's track is among the playable ones; a
    // label is linked when correction is allowed. The rest stays plain and joins with plain
    // neighbours, so the number of runs changes from row to row.
    void interactiveText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Names>("names");
        QTest::addColumn<bool>("canCorrect");
        QTest::addColumn<bool>("separateTracks");
        QTest::addColumn<QSet<Track>>("playable");
        QTest::addColumn<LinkedText>("expected");
        const QString two = QStringLiteral("[00:00:01] Вы: Привет\n[00:00:02] Спикер 02: Да");
        const QSet<Track> both{Track::primary, Track::system};
        // The label is written anew even without names, 02 becoming 2, unlike render() with empty
        // arguments. The blank between the two links is a run of its own.
        QTest::newRow("all links") << two << Names{} << true << true << both
                                   << linked({{"[00:00:01]", play(0)},
                                              {" Вы: Привет\n", {}},
                                              {"[00:00:02]", play(1)},
                                              {" ", {}},
                                              {"Спикер 2", correct(1)},
                                              {": Да", {}}});
        QTest::newRow("nothing playable") << two << Names{} << true << true << QSet<Track>{}
                                          << linked({{"[00:00:01] Вы: Привет\n[00:00:02] ", {}},
                                                     {"Спикер 2", correct(1)},
                                                     {": Да", {}}});
        QTest::newRow("no correction, named") << two << Names{{2, "Анна"}} << false << true << both
                                              << linked({{"[00:00:01]", play(0)},
                                                         {" Вы: Привет\n", {}},
                                                         {"[00:00:02]", play(1)},
                                                         {" Анна: Да", {}}});
        QTest::newRow("only the system track playable")
            << two << Names{} << true << true << QSet<Track>{Track::system}
            << linked({{"[00:00:01] Вы: Привет\n", {}},
                       {"[00:00:02]", play(1)},
                       {" ", {}},
                       {"Спикер 2", correct(1)},
                       {": Да", {}}});
        // Without separate tracks the remote line plays the primary track, so its stamp is linked
        // though the system track is not playable.
        QTest::newRow("one track: remote lines play the primary")
            << two << Names{} << false << false << QSet<Track>{Track::primary}
            << linked({{"[00:00:01]", play(0)},
                       {" Вы: Привет\n", {}},
                       {"[00:00:02]", play(1)},
                       {" Спикер 2: Да", {}}});
        QTest::newRow("speaker without time, blank lines")
            << QStringLiteral("\n[x] Собеседники: a\n") << Names{} << true << true << both
            << linked({{"\n[x] ", {}}, {"Собеседники", correct(1)}, {": a\n", {}}});
    }
    void interactiveText() {
        QFETCH(QString, text);
        QFETCH(Names, names);
        QFETCH(bool, canCorrect);
        QFETCH(bool, separateTracks);
        QFETCH(QSet<Track>, playable);
        QFETCH(LinkedText, expected);
        const LinkedText result = SpeakerTranscript(text).interactiveText(names, {}, canCorrect,
                                                                          separateTracks, playable);
        QCOMPARE(result.runs(), expected.runs());
        QVERIFY(result == expected);
    }

    // append() joins a piece to the run before it when both have the same link, and an empty piece
    // leaves no run: "ab", "" and "c" become "abc", two runs in all with the linked one. Equality
    // looks at the links as well as the text, while toPlainText() drops them.
    void linkedTextEquality() {
        LinkedText a;
        a.append(QStringLiteral("ab"));
        a.append(QString());
        a.append(QStringLiteral("c"));
        a.append(QStringLiteral("[1]"), play(1));
        QCOMPARE(a.runs().size(), 2);
        QVERIFY(a == linked({{"abc", {}}, {"[1]", play(1)}}));
        QVERIFY(!(a == linked({{"abc", {}}, {"[1]", play(2)}})));
        QCOMPARE(a.toPlainText(), QStringLiteral("abc[1]"));
    }
};

QTEST_GUILESS_MAIN(SpeakerTranscriptTest)
#include "tst_speakertranscript.moc"
