/*
 * Drives the read-only transcript view by its own calls, by mouse and keys, and through the
 * accessibility interface. Source text becomes LinkedText by way of SpeakerTranscript, then a
 * TranscriptDocument that the view shows; following a link hands its line number to one of two
 * handlers, for correcting a speaker or for playback. Expected positions are worked out from the
 * plain text, apart from the view's own layout. Several tests use texts of 20,000 or 100,000
 * lines, where lines out of view are not laid out, so they also check that scrolling, copying and
 * reading do not depend on layout.
 */
#include "OnXServer.h"
#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "audio/SpeakerTranscript.h"
#include "audio/TranscriptDocument.h"
#include "ui/meeting/SpeakerTextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <limits>

namespace {

// A long two-track transcript, so that the view scrolls.
QString longTranscript(const QString &secondSpeaker = QStringLiteral("Спикер 2"), int lines = 120) {
    // Even lines belong to the named second speaker and odd ones to "Вы". Each line ends in a
    // newline, so the view counts one more line than was asked for.
    QString text;
    for (int i = 0; i < lines; ++i) {
        const QString time = QStringLiteral("[%1:%2:%3]")
                                 .arg(i / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        text += time +
                (i % 2 ? QStringLiteral(" Вы: Реплика ")
                       : u' ' + secondSpeaker + QStringLiteral(": Ответ ")) +
                QString::number(i) + u'\n';
    }
    return text;
}

// Turns source text into text with links, as the view shows it. Names replace the labels of the
// numbered speakers, and links carry the line's number counted from 0, empty lines included. "Вы"
// gets no correction link, so such a line has its time stamp as its one link.
LinkedText interactive(const QString &source, const SpeakerTranscript::Names &names = {}) {
    const SpeakerTranscript transcript(source);
    return transcript.interactiveText(
        names, {}, true, true,
        {SpeakerTranscript::AudioTrack::primary, SpeakerTranscript::AudioTrack::system});
}

// Makes a new document object at each call, so setting one counts as a replacement even where the
// text is the same.
std::shared_ptr<const TranscriptDocument> document(const LinkedText &content) {
    return std::make_shared<const TranscriptDocument>(content);
}

// Four lines, the third empty, none of them wrapped in a view 700 pixels wide.
const QString keysText = QStringLiteral("[00:00:01] Вы: Добрый день, коллеги\n"
                                        "[00:00:04] Спикер 1: Здравствуйте\n"
                                        "\n"
                                        "[00:00:06] Вы: Начнём");

// The position of `column` in line `line` of keysText.
qsizetype at(int line, qsizetype column) {
    const QStringList lines = keysText.split(u'\n');
    qsizetype position = column;
    for (int i = 0; i < line; ++i)
        position += lines[i].size() + 1;
    return position;
}

qsizetype lineLength(int line) {
    return keysText.split(u'\n').at(line).size();
}

// Records which lines the view reported, in order and by kind, so a test can also see that the
// other handler was left alone.
struct Calls {
    QList<qint64> edits;
    QList<qint64> plays;
    // The handlers keep a pointer to this object, so it must neither move nor go away while the
    // view may still call them.
    SpeakerTextView::LineHandler edit() {
        return [this](qint64 line) { edits.append(line); };
    }
    SpeakerTextView::LineHandler play() {
        return [this](qint64 line) { plays.append(line); };
    }
};

} // namespace

class SpeakerTextViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void emptyThenFilled() {
        SpeakerTextView view;
        view.resize(600, 400);
        view.show();
        // Having no document and having an empty one are different states: after the empty
        // document is set the view counts as showing content.
        QVERIFY(!view.isShowingContent());
        view.setDocument(document(LinkedText()));
        QVERIFY(view.document());
        QVERIFY(view.isShowingContent());
        QCOMPARE(view.text(), QString());
        QCOMPARE(view.accessibleName(), QStringLiteral("Расшифровка встречи"));

        const LinkedText content = interactive(longTranscript());
        view.setDocument(document(content));
        QCOMPARE(view.text(), content.toPlainText());
        QCOMPARE(view.lineCount(), 121); // the trailing blank line too
        // Shows that the text really is longer than the view, which the tests that scroll in this
        // transcript rely on.
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
    }

    // User data is never read as markup, and only the link runs are links.
    void textAndLinksAsGiven() {
        SpeakerTextView view;
        // The first line has two true links; the markup and the anchor after them are typed by a
        // user. None of it may be interpreted, so the list of links keeps its two entries.
        LinkedText content;
        content.append(QStringLiteral("[00:00:01]"), QStringLiteral("tessaly-play://utterance/0"));
        content.append(QStringLiteral(" "));
        content.append(QStringLiteral("Спикер 1"), QStringLiteral("tessaly-speaker://utterance/0"));
        content.append(QStringLiteral(": <b>жирный</b> &amp;\n[00:00:02] Вы: <a href=\"x\">y</a>"));
        view.setDocument(document(content));
        QCOMPARE(view.text(), content.toPlainText());
        QCOMPARE(view.lineCount(), 2);
        QCOMPARE(view.links(), (QStringList{QStringLiteral("tessaly-play://utterance/0"),
                                            QStringLiteral("tessaly-speaker://utterance/0")}));
        const QString play = QStringLiteral("tessaly-play://utterance/0");
        const QString speaker = QStringLiteral("tessaly-speaker://utterance/0");
        // The time stamp covers positions 0 to 9, position 10 is the space, and the label covers
        // 11 to 18. From the colon at 19 on there is no link, which also fixes that a link's end
        // is exclusive.
        for (qsizetype at = 0; at < view.text().size(); ++at) {
            const QString expected = at < 10 ? play : at > 10 && at < 19 ? speaker : QString();
            QCOMPARE(view.linkAt(at), expected);
        }
    }

    // Renaming a speaker replaces the text where the reader is; the selection goes.
    void changedContentKeepsScroll() {
        SpeakerTextView view;
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString source = longTranscript();
        view.setDocument(document(interactive(source)));
        // A selection is made so that its loss can be seen later: its positions would cover other
        // characters once the label has a new length.
        view.select(40, 90);
        QScrollBar *scroller = view.verticalScrollBar();
        scroller->setValue(scroller->maximum() / 2);
        const int offset = scroller->value();
        const int line = view.firstVisibleLine();
        // At the very top a kept place could not be told from one reset to 0.
        QVERIFY(line > 0);

        const LinkedText renamed = interactive(source, {{2, QStringLiteral("Ольга Сергеевна")}});
        view.setDocument(document(renamed));
        QCOMPARE(view.text(), renamed.toPlainText());
        QVERIFY(view.text().contains(QStringLiteral("Ольга Сергеевна: Ответ 0")));
        QCOMPARE(view.firstVisibleLine(), line);
        // Beyond the first visible line, the scroll value itself must be unchanged, or the text
        // would shift by part of a line.
        QCOMPARE(scroller->value(), offset);
        QVERIFY(view.selectedText().isEmpty());
    }

    void links_data() {
        // Held as a QVariant because handleLink takes one. A QUrl is accepted, while the same
        // address as a string is refused.
        QTest::addColumn<QVariant>("link");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QList<qint64>>("edits");
        QTest::addColumn<QList<qint64>>("plays");
        const auto url = [](const char *text) {
            return QVariant::fromValue(QUrl(QString::fromLatin1(text)));
        };
        using L = QList<qint64>;
        QTest::newRow("playback of line 12")
            << url("tessaly-play://utterance/12") << true << L{} << L{12};
        QTest::newRow("correction of line 0")
            << url("tessaly-speaker://utterance/0") << true << L{0} << L{};
        // The number is read as a signed 64-bit integer, so a plus sign is fine and a negative
        // number is passed on as it is: whether the line exists is not decided here.
        QTest::newRow("plus sign") << url("tessaly-play://utterance/+7") << true << L{} << L{7};
        QTest::newRow("minus one") << url("tessaly-play://utterance/-1") << true << L{} << L{-1};
        // The scheme picks the handler and the path gives the number; the part between them plays
        // no role.
        QTest::newRow("host not examined")
            << url("tessaly-speaker://other/3") << true << L{3} << L{};
        QTest::newRow("smallest number") << url("tessaly-play://utterance/-9223372036854775808")
                                         << true << L{} << L{std::numeric_limits<qint64>::min()};
        // This is one more than the largest qint64. The number cannot be read, so the link is
        // refused instead of being wrapped to a wrong line.
        QTest::newRow("beyond 64 bits")
            << url("tessaly-play://utterance/9223372036854775808") << false << L{} << L{};
        QTest::newRow("letter") << url("tessaly-speaker://utterance/a") << false << L{} << L{};
        QTest::newRow("digits and letter")
            << url("tessaly-speaker://utterance/1a") << false << L{} << L{};
        QTest::newRow("sign only") << url("tessaly-play://utterance/+") << false << L{} << L{};
        QTest::newRow("nothing after slash")
            << url("tessaly-play://utterance/") << false << L{} << L{};
        QTest::newRow("string value")
            << QVariant(QStringLiteral("tessaly-play://utterance/1")) << false << L{} << L{};
        QTest::newRow("web address") << url("https://example.com/5") << false << L{} << L{};
        QTest::newRow("no scheme") << url("utterance/5") << false << L{} << L{};
    }

    void links() {
        QFETCH(QVariant, link);
        QFETCH(bool, handled);
        Calls calls;
        SpeakerTextView view;
        view.setHandlers(calls.edit(), calls.play());
        // The result tells whether the link was one of the view's own. Where it is false, both
        // recorded lists must have stayed empty.
        QCOMPARE(view.handleLink(link), handled);
        QFETCH(QList<qint64>, edits);
        QFETCH(QList<qint64>, plays);
        QCOMPARE(calls.edits, edits);
        QCOMPARE(calls.plays, plays);
    }

    void linkWithoutHandlerIsHandled() {
        SpeakerTextView view;
        // The link is recognised even if nobody listens, so it counts as handled and the missing
        // handler is not called.
        QVERIFY(view.handleLink(
            QVariant::fromValue(QUrl(QStringLiteral("tessaly-speaker://utterance/0")))));
        QVERIFY(view.handleLink(
            QVariant::fromValue(QUrl(QStringLiteral("tessaly-play://utterance/0")))));
    }

    // New handlers with the same text: the next click reaches the new ones.
    void handlersReplacedWithSameContent() {
        Calls first;
        Calls second;
        SpeakerTextView view;
        view.setDocument(document(interactive(longTranscript())));
        view.setHandlers(first.edit(), first.play());
        // The document is not set again in between, so handlers cannot be tied to the moment when
        // the text was set.
        view.setHandlers(second.edit(), second.play());
        view.handleLink(QVariant::fromValue(QUrl(QStringLiteral("tessaly-play://utterance/4"))));
        view.handleLink(QVariant::fromValue(QUrl(QStringLiteral("tessaly-speaker://utterance/2"))));
        QVERIFY(first.plays.isEmpty() && first.edits.isEmpty());
        QCOMPARE(second.plays, QList<qint64>{4});
        QCOMPARE(second.edits, QList<qint64>{2});
    }

    // A real mouse click on a time stamp and on a label of the shown text; a drag over a link
    // selects and follows nothing.
    void clickOnLinks() {
        Calls calls;
        SpeakerTextView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const LinkedText content = interactive(longTranscript());
        view.setDocument(document(content));
        view.setHandlers(calls.edit(), calls.play());
        // Gives the position of a line's first character by joining the lines before it. The join
        // leaves out the newline after the last of them, hence the extra 1 for every line but 0.
        const auto lineStart = [&](int line) {
            return qsizetype(content.toPlainText().split(u'\n').mid(0, line).join(u'\n').size() +
                             (line > 0 ? 1 : 0));
        };
        const auto clickAt = [&](int line, int column) {
            // The rectangle is in viewport coordinates and is empty for a character that is not
            // shown, so a clicked line has to be in view.
            const QRect character = view.characterRect(lineStart(line) + column);
            QVERIFY(!character.isEmpty());
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, character.center());
        };
        clickAt(2, 3);  // "[00:00:02]" of line 2
        clickAt(4, 14); // the label "Спикер 2" of line 4
        QCOMPARE(calls.plays, QList<qint64>{2});
        QCOMPARE(calls.edits, QList<qint64>{4});

        // The drag starts inside the time stamp's link at column 1 and ends at column 20, just
        // after the label. It must select the 19 characters from 1 up to but not including 20, and
        // no playback may follow.
        const QRect from = view.characterRect(lineStart(6) + 1);
        const QRect to = view.characterRect(lineStart(6) + 20);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from.center());
        QTest::mouseMove(view.viewport(), to.center());
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to.center());
        QCOMPARE(calls.plays, QList<qint64>{2});
        QCOMPARE(view.selectedText(), content.toPlainText().mid(lineStart(6) + 1, 19));
    }

    void copyPutsPlainText() {
        SpeakerTextView view;
        const LinkedText content = interactive(longTranscript());
        view.setDocument(document(content));
        QClipboard *clipboard = QApplication::clipboard();
        // Puts a known text on the clipboard, so that copying with no selection can be seen to
        // leave it alone.
        clipboard->setText(QStringLiteral("прежнее"));

        view.copy(); // nothing selected
        QCOMPARE(clipboard->text(), QStringLiteral("прежнее"));

        // From inside the time stamp of line 0 to inside the label of line 2.
        const QString text = content.toPlainText();
        const qsizetype end = text.indexOf(u'\n', text.indexOf(u'\n') + 1) + 1 + 15;
        view.select(1, end);
        view.copy();
        const QMimeData *data = clipboard->mimeData();
        QVERIFY(data);
        // No HTML form may go along, or pasting into a rich text editor would bring the links with
        // it.
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(data->text(), text.mid(1, end - 1));
        QVERIFY(data->text().contains(u'\n'));
        // Qt's text documents part paragraphs with U+2029; in copied text that has to be an
        // ordinary newline.
        QVERIFY(!data->text().contains(QChar::ParagraphSeparator));

        // Select all and copy by the keys.
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), text);
    }

    // Tab goes from link to link and Enter follows the chosen one.
    void linksByKeyboard() {
        Calls calls;
        SpeakerTextView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(longTranscript())));
        view.setHandlers(calls.edit(), calls.play());
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE(view.selectedText(), QStringLiteral("[00:00:00]"));
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE(view.selectedText(), QStringLiteral("Спикер 2"));
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(calls.edits, QList<qint64>{0});
        QTest::keyClick(&view, Qt::Key_Tab);
        QTest::keyClick(&view, Qt::Key_Enter);
        QCOMPARE(calls.plays, QList<qint64>{1});
        QTest::keyClick(&view, Qt::Key_Backtab);
        QCOMPARE(view.selectedText(), QStringLiteral("Спикер 2"));
    }

    // A transcript of 20,000 lines behaves as a short one: the same text, a link on every
    // time stamp and label, clicks, copy, and a new text (a renamed speaker) that keeps the
    // reader's place.
    // Scrolling up into lines not laid out yet moves the text on screen by exactly the scroll,
    // whatever the length-based guess of their heights was: lines of wide letters wrap more
    // than guessed, lines of narrow ones less, and a text set while the view was narrow had
    // guesses of many rows a line.
    void scrollingUpMovesByTheScroll_data() {
        // The width while the text is set. The test then widens the view to 600 in either case, so
        // in the second row the heights were guessed for 120 pixels and are far too large for the
        // short lines.
        QTest::addColumn<int>("firstWidth");
        QTest::addColumn<QString>("wide");
        QTest::addColumn<QString>("narrow");
        QTest::newRow("wide and narrow letters") << 600 << QString(70, u'Ш') << QString(200, u'i');
        QTest::newRow("set while narrow")
            << 120 << QStringLiteral("Реплика") << QStringLiteral("Да");
    }
    // Follows one character while scrolling up in small steps. Laying out a line replaces its
    // guessed height by the true one, and the view has to absorb the difference in the scroll
    // range and not in what is on screen.
    void scrollingUpMovesByTheScroll() {
        QFETCH(int, firstWidth);
        QFETCH(QString, wide);
        QFETCH(QString, narrow);
        SpeakerTextView view;
        view.resize(firstWidth, 400);
        QString source;
        for (int i = 0; i < 600; ++i)
            source += QStringLiteral("[00:%1:%2] Вы: ")
                          .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                          .arg(i % 60, 2, 10, QLatin1Char('0')) +
                      (i % 2 ? wide : narrow) + u'\n';
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(source)));
        // Comes after the document is set on purpose: the other way round no stale guesses would
        // exist.
        view.resize(600, 400);
        QCoreApplication::processEvents();
        // Jumps past the first 400 lines, which are then above the view and not laid out yet.
        view.scrollToLine(400);
        const qsizetype tracked = view.document()->lineStart(400);
        QScrollBar *scroller = view.verticalScrollBar();
        // Forty steps of 7 pixels move the text by 280, less than the 400 of the view's height, so
        // the followed character stays on screen to the end.
        for (int step = 0; step < 40; ++step) {
            // Measured anew at every step, so an error shows at the step where a line was laid out
            // and is not hidden in a sum.
            const QRect before = view.drawnCharacterRect(tracked);
            QVERIFY(!before.isEmpty());
            scroller->setValue(scroller->value() - 7);
            QCOMPARE(view.drawnCharacterRect(tracked).top(), before.top() + 7);
        }
    }

    void twentyThousandLines() {
        Calls calls;
        SpeakerTextView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString source = longTranscript(QStringLiteral("Спикер 2"), 20000);
        const LinkedText content = interactive(source);
        view.setDocument(document(content));
        view.setHandlers(calls.edit(), calls.play());
        QVERIFY(view.isShowingContent());
        QCOMPARE(view.lineCount(), 20001);
        QCOMPARE(view.text(), content.toPlainText());
        QCOMPARE(view.firstVisibleLine(), 0);
        QCOMPARE(view.verticalScrollBar()->value(), 0);

        // Every line has its playback link and every remote label its correction link.
        const QStringList links = view.links();
        // One playback link for each of the 20,000 lines, and a correction link for the 10,000
        // even ones.
        QCOMPARE(links.count(), 30000);
        QCOMPARE(links.filter(QStringLiteral("tessaly-play://utterance/")).size(), 20000);
        QCOMPARE(links.filter(QStringLiteral("tessaly-speaker://utterance/")).size(), 10000);

        // Far down the text: a click on a time stamp and on a label.
        const QString text = content.toPlainText();
        const QStringList lines = text.split(u'\n');
        // Worked out from the plain text and not asked of the document, so the clicks below also
        // check the view's own line positions.
        qsizetype start15000 = 0;
        for (int i = 0; i < 15000; ++i)
            start15000 += lines[i].size() + 1;
        view.scrollToLine(14995);
        const auto clickAt = [&](qsizetype position) {
            const QRect character = view.characterRect(position);
            QVERIFY(!character.isEmpty());
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, character.center());
        };
        clickAt(start15000 + lines[15000].size() + 1 + 3); // time stamp of line 15001
        clickAt(start15000 + 14);                          // label of line 15000
        QCOMPARE(calls.plays, QList<qint64>{15001});
        QCOMPARE(calls.edits, QList<qint64>{15000});

        // Copy across lines far down: characters only.
        view.select(start15000 + 2, start15000 + lines[15000].size() + lines[15001].size() + 14);
        view.copy();
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(data->text(),
                 text.mid(view.selectionStart(), view.selectionEnd() - view.selectionStart()));
        QCOMPARE(data->text().count(u'\n'), 2);

        // A renamed speaker: the new text comes in the background where the reader is.
        const int top = view.firstVisibleLine();
        // Makes sure that the reader is far down the text, or keeping the place would prove
        // little.
        QVERIFY(top > 10000);
        const LinkedText renamed = interactive(source, {{2, QStringLiteral("Ольга")}});
        view.setDocument(document(renamed));
        QCOMPARE(view.text(), renamed.toPlainText());
        QCOMPARE(view.firstVisibleLine(), top);
        QVERIFY(view.selectedText().isEmpty());
    }

    // The caret and the selection by the keyboard: each key from where the caret and the
    // anchor are to where they go, with Shift extending the selection from its anchor.
    void keyboardSelection_data() {
        QTest::addColumn<qsizetype>("anchor");
        QTest::addColumn<qsizetype>("cursor");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("presses");
        QTest::addColumn<qsizetype>("expectedAnchor");
        QTest::addColumn<qsizetype>("expectedCursor");
        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        const qsizetype end = keysText.size();
        const qsizetype colleagues = keysText.indexOf(QStringLiteral("коллеги"));
        // Takes the anchor before the cursor, both for the start and for the result. Equal values
        // mean a caret without a selection, and a cursor below its anchor means a selection made
        // backwards.
        const auto row = [](const char *name, qsizetype anchor, qsizetype cursor, int key,
                            Qt::KeyboardModifiers modifiers, int presses, qsizetype toAnchor,
                            qsizetype toCursor) {
            QTest::newRow(name) << anchor << cursor << key << modifiers << presses << toAnchor
                                << toCursor;
        };
        row("right", 0, 0, Qt::Key_Right, none, 1, 1, 1);
        row("shift right", 0, 0, Qt::Key_Right, shift, 1, 0, 1);
        row("right over a line's end", at(0, lineLength(0)), at(0, lineLength(0)), Qt::Key_Right,
            none, 1, at(1, 0), at(1, 0));
        row("left over a line's start", at(1, 0), at(1, 0), Qt::Key_Left, none, 1,
            at(0, lineLength(0)), at(0, lineLength(0)));
        // With a selection and no Shift the key just drops the selection and leaves the caret at
        // that side of it, here 15; it does not move one character further.
        row("left ends a selection at its start", at(0, 15), at(0, 21), Qt::Key_Left, none, 1,
            at(0, 15), at(0, 15));
        row("right ends a selection at its end", at(0, 15), at(0, 21), Qt::Key_Right, none, 1,
            at(0, 21), at(0, 21));
        row("shift left shrinks a selection", at(0, 15), at(0, 21), Qt::Key_Left, shift, 1,
            at(0, 15), at(0, 20));
        // From column 33 of a line of 35 characters, four presses go to 34, 35, the start of the
        // next line and its column 1. The newline takes one press like any character.
        row("shift right past the line's end", at(0, 33), at(0, 33), Qt::Key_Right, shift, 4,
            at(0, 33), at(1, 1));
        // Moving by words stops at the start of the next word: from 15, the start of "Добрый", to
        // 22, the start of "день".
        row("ctrl right to the next word", at(0, 15), at(0, 15), Qt::Key_Right, ctrl, 1, at(0, 22),
            at(0, 22));
        // No word follows on this line, so the caret stops at the line's end and does not jump
        // into the next line.
        row("ctrl right from the last word", colleagues, colleagues, Qt::Key_Right, ctrl, 1,
            at(0, lineLength(0)), at(0, lineLength(0)));
        row("ctrl shift left selects the word before", at(0, 26), at(0, 26), Qt::Key_Left,
            ctrlShift, 1, at(0, 26), at(0, 22));
        // Two presses go from 15 by way of 22 to 28: the comma after "день" is passed together
        // with the word and is no stop of its own.
        row("ctrl shift right selects two words", at(0, 15), at(0, 15), Qt::Key_Right, ctrlShift, 2,
            at(0, 15), colleagues);
        row("home", at(1, 12), at(1, 12), Qt::Key_Home, none, 1, at(1, 0), at(1, 0));
        row("end", at(1, 12), at(1, 12), Qt::Key_End, none, 1, at(1, lineLength(1)),
            at(1, lineLength(1)));
        row("shift home", at(1, 12), at(1, 12), Qt::Key_Home, shift, 1, at(1, 12), at(1, 0));
        row("shift end", at(1, 12), at(1, 12), Qt::Key_End, shift, 1, at(1, 12),
            at(1, lineLength(1)));
        row("ctrl home", at(3, 5), at(3, 5), Qt::Key_Home, ctrl, 1, 0, 0);
        row("ctrl end", at(0, 5), at(0, 5), Qt::Key_End, ctrl, 1, end, end);
        row("ctrl shift end", at(1, 3), at(1, 3), Qt::Key_End, ctrlShift, 1, at(1, 3), end);
        row("ctrl shift home", at(1, 3), at(1, 3), Qt::Key_Home, ctrlShift, 1, at(1, 3), 0);
        // Moving up and down keeps the place across, not a count of characters. Columns 3 and 5
        // can be used for it because the lines with text begin with the same characters,
        // "[00:00:0", and so have them at the same place in any font.
        row("down keeps the column", at(0, 3), at(0, 3), Qt::Key_Down, none, 1, at(1, 3), at(1, 3));
        row("down to an empty line", at(1, 3), at(1, 3), Qt::Key_Down, none, 1, at(2, 0), at(2, 0));
        row("down past an empty line keeps the column", at(1, 3), at(1, 3), Qt::Key_Down, none, 2,
            at(3, 3), at(3, 3));
        row("shift down", at(0, 3), at(0, 3), Qt::Key_Down, shift, 1, at(0, 3), at(1, 3));
        row("shift up", at(1, 5), at(1, 5), Qt::Key_Up, shift, 1, at(1, 5), at(0, 5));
        // Where there is no line further up or down, the caret goes to the very start or end of
        // the text instead of staying put.
        row("up from the first line to the start", at(0, 5), at(0, 5), Qt::Key_Up, none, 1, 0, 0);
        row("down from the last line to the end", at(3, 2), at(3, 2), Qt::Key_Down, none, 1, end,
            end);
        row("shift down from the last line", at(3, 2), at(3, 2), Qt::Key_Down, shift, 1, at(3, 2),
            end);
        // The four lines fit into one page, so a page either way ends at the text's edge.
        row("page down in a short text", at(0, 3), at(0, 3), Qt::Key_PageDown, none, 1, end, end);
        row("shift page up in a short text", at(3, 3), at(3, 3), Qt::Key_PageUp, shift, 1, at(3, 3),
            0);
    }

    void keyboardSelection() {
        QFETCH(qsizetype, anchor);
        QFETCH(qsizetype, cursor);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, presses);
        SpeakerTextView view;
        // Wide enough for each line to take one row. If a line wrapped, Home, End and the vertical
        // moves would act on part of it and the expected positions would be wrong.
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(keysText)));
        // The positions come from keysText, so the text with links must match it character by
        // character before a key is pressed.
        QCOMPARE(view.text(), keysText);
        view.setFocus();
        view.select(anchor, cursor);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(&view, Qt::Key(key), modifiers);
        QFETCH(qsizetype, expectedAnchor);
        QFETCH(qsizetype, expectedCursor);
        QCOMPARE(view.anchorPosition(), expectedAnchor);
        QCOMPARE(view.cursorPosition(), expectedCursor);
        // What is selected is what gets copied.
        QCOMPARE(view.selectedText(), keysText.mid(std::min(expectedAnchor, expectedCursor),
                                                   std::abs(expectedCursor - expectedAnchor)));
    }

    // A selection made with the keys is offered as the X primary selection, as one made with
    // the mouse is; a link that Tab goes to is not. The offscreen platform has no primary
    // selection: there the test runs again in a process of its own on a private X server.
    void primarySelection_data() {
        // Names the way of selecting, which the test branches on; a name that matches no branch
        // would be treated as the Tab case.
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("offered"); // none: the earlier selection stays
        QTest::newRow("mouse drag") << QStringLiteral("mouse drag") << QStringLiteral("Добрый");
        QTest::newRow("shift right") << QStringLiteral("shift right") << QStringLiteral("Добрый");
        // Starts at the beginning of the last line, so what is offered is that line alone.
        QTest::newRow("ctrl shift end")
            << QStringLiteral("ctrl shift end") << keysText.mid(at(3, 0));
        QTest::newRow("select all") << QStringLiteral("select all") << keysText;
        QTest::newRow("select all from the menu") << QStringLiteral("menu") << keysText;
        QTest::newRow("double click") << QStringLiteral("double click") << QStringLiteral("день");
        QTest::newRow("tab to a link") << QStringLiteral("tab") << QString();
    }
    void primarySelection() {
        QFETCH(QString, way);
        QFETCH(QString, offered);
        QClipboard *clipboard = QApplication::clipboard();
        if (!clipboard->supportsSelection()) {
            // In the process on the private server a missing primary selection is an error.
            // Without this check that process would start another one, and so on.
            if (OnXServer::isChild())
                QFAIL("The X server's platform offers no primary selection.");
            OnXServer::run(QStringLiteral("1280x800"));
            return;
        }
        const QString earlier = QStringLiteral("выделено раньше");
        clipboard->setText(earlier, QClipboard::Selection);
        // Waits until the earlier text has really arrived. The Tab row expects to find it
        // untouched, which it could not tell if the text came late.
        CRM_TRY_COMPARE(clipboard->text(QClipboard::Selection), earlier);
        SpeakerTextView view;
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(keysText)));
        view.setFocus();
        const auto point = [&](qsizetype position) {
            return view.drawnCharacterRect(position).center();
        };
        const qsizetype hello = at(0, 15); // "Добрый"
        if (way == QStringLiteral("mouse drag")) {
            // Aims one pixel inside the left edge of each character. In the middle of a letter it
            // would be open whether the caret goes before or after it; here the drag covers
            // exactly the six letters from 15 to 21.
            QTest::mousePress(view.viewport(), Qt::LeftButton, {},
                              view.drawnCharacterRect(hello).topLeft() + QPoint(1, 4));
            QTest::mouseMove(view.viewport(),
                             view.drawnCharacterRect(hello + 6).topLeft() + QPoint(1, 4));
            QTest::mouseRelease(view.viewport(), Qt::LeftButton, {},
                                view.drawnCharacterRect(hello + 6).topLeft() + QPoint(1, 4));
        } else if (way == QStringLiteral("shift right")) {
            view.select(hello, hello);
            for (int i = 0; i < 6; ++i)
                QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        } else if (way == QStringLiteral("ctrl shift end")) {
            view.select(at(3, 0), at(3, 0));
            QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        } else if (way == QStringLiteral("select all")) {
            QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        } else if (way == QStringLiteral("menu")) {
            // The context menu's "Выделить всё", clicked as the user does.
            QString chosen;
            // Queued before the menu is opened, because the menu holds the sendEvent call below
            // until it is closed. The timer then fires while the menu is up and finds it as the
            // active popup.
            QTimer::singleShot(0, &view, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                for (QAction *action : menu->actions()) {
                    if (action->text() == QStringLiteral("Выделить всё")) {
                        chosen = action->text();
                        QTest::mouseClick(menu, Qt::LeftButton, {},
                                          menu->actionGeometry(action).center());
                        return;
                    }
                }
                // Without the wanted entry the menu is closed here, so the test fails at the
                // comparison instead of waiting for ever.
                menu->close();
            });
            const QPoint inside = point(at(1, 3));
            QContextMenuEvent event(QContextMenuEvent::Mouse, inside,
                                    view.viewport()->mapToGlobal(inside));
            QApplication::sendEvent(view.viewport(), &event);
            QCOMPARE(chosen, QStringLiteral("Выделить всё"));
        } else if (way == QStringLiteral("double click")) {
            // Column 23 is the second letter of "день", which covers 22 to 25. The comma after it
            // must not be selected.
            QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, point(at(0, 23)));
        } else {
            // Tab shows the link as selected text inside the view, yet the offered selection must
            // still be the earlier one.
            QTest::keyClick(&view, Qt::Key_Tab);
            QVERIFY(!view.selectedText().isEmpty());
        }
        if (!offered.isEmpty())
            QCOMPARE(view.selectedText(), offered);
        CRM_TRY_COMPARE(clipboard->text(QClipboard::Selection),
                        offered.isEmpty() ? earlier : offered);
    }

    // Page Down moves the caret a screenful down and the text with it; Shift+Page Up selects
    // back up; the caret stays in view throughout.
    void pageKeys() {
        SpeakerTextView view;
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(longTranscript())));
        view.setFocus();
        // Looks at the middle of the character at the caret, so a line that sticks out a little at
        // the view's edge still counts as shown.
        const auto caretShown = [&] {
            return view.viewport()->rect().contains(
                view.drawnCharacterRect(view.cursorPosition()).center());
        };
        const auto caretLine = [&] { return view.document()->lineOf(view.cursorPosition()); };
        QTest::keyClick(&view, Qt::Key_PageDown);
        const int firstPage = caretLine();
        // A range and not a number, because the height of a row depends on the font; 300 pixels
        // hold about this many rows.
        QVERIFY2(firstPage >= 6 && firstPage <= 14, qPrintable(QString::number(firstPage)));
        QVERIFY(view.verticalScrollBar()->value() > 0);
        QVERIFY(caretShown());
        QTest::keyClick(&view, Qt::Key_PageDown);
        QVERIFY(caretLine() > firstPage + 5);
        QVERIFY(caretShown());
        const qsizetype from = view.cursorPosition();
        QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
        // The anchor is where the caret was when Shift was first held, and the later presses must
        // go on from the same one.
        QCOMPARE(view.anchorPosition(), from);
        QVERIFY(view.cursorPosition() < from);
        QVERIFY(caretShown());
        QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
        // Two pages were gone down and three are gone up, so the last press reaches the start of
        // the text and stops there.
        QCOMPARE(view.cursorPosition(), 0);
        QCOMPARE(view.selectedText(), view.text().left(from));
        QCOMPARE(view.verticalScrollBar()->value(), 0);
    }

    // Tab starts from the caret when it is in view: the next link that starts after it.
    void tabFromTheCaret() {
        SpeakerTextView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(longTranscript())));
        view.setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE(view.selectedText(), QStringLiteral("[00:00:04]"));
        QCOMPARE(view.linkAt(view.selectionStart()), QStringLiteral("tessaly-play://utterance/4"));
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE(view.linkAt(view.selectionStart()),
                 QStringLiteral("tessaly-speaker://utterance/4"));
    }

    // What assistive tools read and do: the text with its caret and selection both ways, the
    // text around an offset, where characters are drawn, and the links as children that are
    // pressed.
    void accessibleText() {
        Calls calls;
        SpeakerTextView view;
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(keysText)));
        view.setHandlers(calls.edit(), calls.play());

        // Qt keeps this interface and gives the same one for the same widget; it is not deleted
        // here and stays in use after the text is changed.
        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(text && text->isValid());
        QCOMPARE(text->role(), QAccessible::EditableText);
        const QAccessible::State state = text->state();
        QVERIFY(state.readOnly && state.selectableText && state.multiLine && state.focusable);
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Расшифровка встречи"));
        QCOMPARE(text->text(QAccessible::Value), keysText);
        QAccessibleTextInterface *characters = text->textInterface();
        QVERIFY(characters);
        QCOMPARE(characters->characterCount(), keysText.size());
        QCOMPARE(characters->text(15, 21), QStringLiteral("Добрый"));

        // The caret and the selection, set from either side.
        characters->setCursorPosition(int(at(1, 3)));
        QCOMPARE(view.cursorPosition(), at(1, 3));
        // Placing the caret from outside must leave no selection behind, so the count is 0 and not
        // 1 with an empty range.
        QCOMPARE(characters->selectionCount(), 0);
        characters->setSelection(0, int(at(0, 15)), int(at(0, 21)));
        QCOMPARE(view.selectedText(), QStringLiteral("Добрый"));
        // The end given second becomes the caret, which is why Shift+Right below extends the
        // selection from 21 to 22 and leaves 15 in place.
        QCOMPARE(characters->cursorPosition(), int(at(0, 21)));
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        int start = -1;
        int end = -1;
        QCOMPARE(characters->selectionCount(), 1);
        characters->selection(0, &start, &end);
        QCOMPARE(start, int(at(0, 15)));
        QCOMPARE(end, int(at(0, 22)));
        characters->removeSelection(0);
        QCOMPARE(characters->selectionCount(), 0);
        // Taking the selection away must not move the caret, or a reading position would be lost.
        QCOMPARE(view.cursorPosition(), at(0, 22));

        // Around an offset, by each kind of boundary.
        const auto around = [&](const char *side, QAccessible::TextBoundaryType type,
                                qsizetype offset) {
            QString found;
            if (qstrcmp(side, "at") == 0)
                found = characters->textAtOffset(int(offset), type, &start, &end);
            else if (qstrcmp(side, "before") == 0)
                found = characters->textBeforeOffset(int(offset), type, &start, &end);
            else
                found = characters->textAfterOffset(int(offset), type, &start, &end);
            // The calls above write start and end, so the tuple is made in a statement of its own,
            // after they have returned. Comparing text and range together catches a right text
            // with wrong offsets.
            return std::tuple{found, qsizetype(start), qsizetype(end)};
        };
        using std::tuple;
        QCOMPARE(around("at", QAccessible::CharBoundary, at(0, 16)),
                 tuple(QStringLiteral("о"), at(0, 16), at(0, 17)));
        // Asked at the third letter, the word is given from its first one: offsets inside a unit
        // lead to the whole unit.
        QCOMPARE(around("at", QAccessible::WordBoundary, at(0, 17)),
                 tuple(QStringLiteral("Добрый"), at(0, 15), at(0, 21)));
        QCOMPARE(around("at", QAccessible::LineBoundary, at(3, 2)),
                 tuple(QStringLiteral("[00:00:06] Вы: Начнём"), at(3, 0), at(3, 21)));
        QCOMPARE(around("at", QAccessible::ParagraphBoundary, at(1, 5)),
                 tuple(QStringLiteral("[00:00:04] Спикер 1: Здравствуйте"), at(1, 0),
                       at(1, lineLength(1))));
        QCOMPARE(
            around("before", QAccessible::ParagraphBoundary, at(1, 5)),
            tuple(QStringLiteral("[00:00:01] Вы: Добрый день, коллеги"), 0, at(0, lineLength(0))));
        QCOMPARE(around("after", QAccessible::ParagraphBoundary, at(1, 5)),
                 tuple(QString(), at(2, 0), at(2, 0)));
        QCOMPARE(around("after", QAccessible::LineBoundary, at(2, 0)),
                 tuple(QStringLiteral("[00:00:06] Вы: Начнём"), at(3, 0), at(3, 21)));
        // After the last line there is nothing at all, and this is told apart from an empty line
        // by the range -1, -1.
        QCOMPARE(around("after", QAccessible::LineBoundary, at(3, 0)), tuple(QString(), -1, -1));
        QCOMPARE(around("at", QAccessible::NoBoundary, 7), tuple(keysText, 0, keysText.size()));

        // Where a character is drawn, and the character at a point.
        const QRect drawn = characters->characterRect(int(at(1, 3)));
        QVERIFY(!drawn.isEmpty());
        // The rectangle and the point use the same coordinates, so going from an offset to its
        // middle and back must return the offset.
        QCOMPARE(characters->offsetAtPoint(drawn.center()), int(at(1, 3)));

        // The links, in text order: the time stamps of lines 0, 1 and 3 and the label of line 1.
        QCOMPARE(text->childCount(), 4);
        QAccessibleInterface *label = text->child(2);
        QVERIFY(label && label->isValid());
        QCOMPARE(label->role(), QAccessible::Link);
        QCOMPARE(label->text(QAccessible::Name), QStringLiteral("Спикер 1"));
        QCOMPARE(label->text(QAccessible::Description), QStringLiteral("Сменить спикера"));
        QCOMPARE(label->parent(), text);
        QCOMPARE(text->indexOfChild(label), 2);
        QVERIFY(label->state().linked && label->state().focusable && !label->state().offscreen);
        QVERIFY(!label->rect().isEmpty());
        QCOMPARE(text->childAt(label->rect().center().x(), label->rect().center().y()), label);
        // interface_cast returns an untyped pointer, and the cast back is right just for the
        // interface kind that was asked for.
        auto *hyperlink = static_cast<QAccessibleHyperlinkInterface *>(
            label->interface_cast(QAccessible::HyperlinkInterface));
        QVERIFY(hyperlink);
        QCOMPARE(hyperlink->anchorTarget(), QStringLiteral("tessaly-speaker://utterance/1"));
        // The label begins at column 11, after the stamp and a space, and is 8 characters long.
        // The end index is the position after it, 19.
        QCOMPARE(hyperlink->startIndex(), int(at(1, 11)));
        QCOMPARE(hyperlink->endIndex(), int(at(1, 19)));
        QAccessibleActionInterface *action = label->actionInterface();
        QVERIFY(action);
        QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        // Pressing goes the same way as a click and reaches the handler set on the view, with the
        // line's number.
        action->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(calls.edits, QList<qint64>{1});
        QAccessibleInterface *stamp = text->child(3);
        QCOMPARE(stamp->text(QAccessible::Name), QStringLiteral("[00:00:06]"));
        QCOMPARE(stamp->text(QAccessible::Description), QStringLiteral("Прослушать реплику"));
        stamp->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(calls.plays, QList<qint64>{3});

        // Tab's link has the focus.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        view.select(0, 0);
        QTest::keyClick(&view, Qt::Key_Tab);
        // The caret was put at 0, where the first link begins, and Tab chose that one. A link that
        // begins exactly at the caret therefore counts as the next.
        QVERIFY(text->child(0)->state().focused);
        QVERIFY(!label->state().focused);

        // A new text: the links of the old one are gone, the new ones read the new text.
        view.setDocument(document(interactive(keysText, {{1, QStringLiteral("Ольга")}})));
        // Whoever still holds the old link must be able to ask this, so the interface reports
        // itself invalid and does not speak for text that is gone.
        QVERIFY(!label->isValid());
        QCOMPARE(text->childCount(), 4);
        QCOMPARE(text->child(2)->text(QAccessible::Name), QStringLiteral("Ольга"));
        // "Ольга" is 5 characters long and "Спикер 1" is 8, so the text is 3 shorter.
        QCOMPARE(characters->characterCount(), keysText.size() - 3);
    }

    // Assistive tools are told when the caret, the selection or the text changes; a changed
    // text is told by what changed only.
    void accessibleEvents() {
        // One noted event. The -1 values and empty texts stay in the fields that an event of its
        // kind does not carry, so a caret event cannot be mistaken for one at 0.
        struct Seen {
            QAccessible::Event type = QAccessible::InvalidEvent;
            int cursor = -1;
            int start = -1;
            int end = -1;
            QString removed;
            QString inserted;
        };
        // Static because the update handler is a plain function pointer, and a lambda that
        // captures cannot be turned into one. They outlive the test, so the list is cleared at its
        // start.
        static QList<Seen> seen;
        static QObject *watched = nullptr;
        seen.clear();
        const auto handler = QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
            // The handler hears the whole application; events of other objects would upset the
            // exact counts below.
            if (event->object() != watched)
                return;
            Seen one;
            one.type = event->type();
            if (event->type() == QAccessible::TextCaretMoved)
                one.cursor = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
            if (event->type() == QAccessible::TextSelectionChanged) {
                auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
                one.start = selection->selectionStart();
                one.end = selection->selectionEnd();
            }
            if (event->type() == QAccessible::TextUpdated) {
                auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
                one.start = update->changePosition();
                one.removed = update->textRemoved();
                one.inserted = update->textInserted();
            }
            seen.append(one);
        });
        // A failed check or a skip returns from the middle of the test, and the guard puts the
        // former handler back in these cases too.
        const auto restore = qScopeGuard([handler] { QAccessible::installUpdateHandler(handler); });
        // Only the desktop's accessibility bus switches them on (Qt offers no other way); it
        // answers on the event loop.
        if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
        if (!QAccessible::isActive())
            QSKIP("No assistive tools listen: run under an AT-SPI bus with "
                  "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and QT_QPA_PLATFORM=xcb.");

        SpeakerTextView view;
        watched = &view;
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(keysText)));
        view.setFocus();
        // Showing the view, setting its text and giving it the focus may have told something
        // already; what counts begins here.
        seen.clear();

        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].type, QAccessible::TextCaretMoved);
        QCOMPARE(seen[0].cursor, 1);

        seen.clear();
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        // The order is part of what is checked: the caret's move first, then the selection from 1
        // to the line's end at 35.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].cursor, int(lineLength(0)));
        QCOMPARE(seen[1].type, QAccessible::TextSelectionChanged);
        QCOMPARE(seen[1].start, 1);
        QCOMPARE(seen[1].end, int(lineLength(0)));

        // A renamed speaker: only the label is told, and the caret at its line's start.
        seen.clear();
        const auto renamed = document(interactive(keysText, {{1, QStringLiteral("Ольга")}}));
        // The change is worked out against the document still shown, so it has to be taken from
        // the view before the new one replaces it.
        view.setDocument(renamed, renamed->changeFrom(*view.document()));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].type, QAccessible::TextUpdated);
        // Position 47 is where the label starts. The text before and after it is the same in both
        // documents and must not be reported, or a screen reader would read all of it again.
        QCOMPARE(seen[0].start, int(at(1, 11)));
        QCOMPARE(seen[0].removed, QStringLiteral("Спикер 1"));
        QCOMPARE(seen[0].inserted, QStringLiteral("Ольга"));
        QCOMPARE(seen[1].type, QAccessible::TextCaretMoved);
        QCOMPARE(seen[1].cursor, 0);
        // The view is destroyed after this, and its last events must not be matched against the
        // pointer or noted.
        watched = nullptr;
    }

    // A transcript of 100,000 lines: the caret goes to either end and selects all of it, and
    // assistive tools read any line, without laying out more than the lines shown.
    void hundredThousandLines() {
        SpeakerTextView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(document(interactive(longTranscript(QStringLiteral("Спикер 2"), 100000))));
        const qsizetype size = view.text().size();
        view.setFocus();
        const auto caretShown = [&] {
            return view.viewport()->rect().contains(
                view.drawnCharacterRect(view.cursorPosition()).center());
        };

        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view.cursorPosition(), size);
        QVERIFY(caretShown());
        QVERIFY(view.firstVisibleLine() > 99900);
        QTest::keyClick(&view, Qt::Key_Up);
        QCOMPARE(view.document()->lineOf(view.cursorPosition()), 99999);
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view.cursorPosition(), 0);
        QCOMPARE(view.selectedText().size(), view.document()->lineStart(99999));
        QVERIFY(caretShown());
        QCOMPARE(view.firstVisibleLine(), 0);

        // Line 50,000 is out of view: read by line, but not laid out for it.
        QAccessibleTextInterface *characters =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        const qsizetype middle = view.document()->lineStart(50000) + 2; // in its hours
        int start = -1;
        int end = -1;
        QCOMPARE(characters->textAtOffset(int(middle), QAccessible::LineBoundary, &start, &end),
                 view.document()->line(50000).toString());
        QCOMPARE(characters->textAtOffset(int(middle), QAccessible::WordBoundary, &start, &end),
                 view.document()->line(50000).mid(1, 2).toString());
        // The empty rectangle shows that reading the line did not lay it out; asking for its place
        // must not do so either.
        QVERIFY(characters->characterRect(int(middle)).isEmpty());
        QCOMPARE(characters->characterCount(), int(size));
        characters->setCursorPosition(int(middle));
        // Placing the caret from outside scrolls to it, and with the line laid out its characters
        // have a place to report.
        QVERIFY(caretShown());
        QVERIFY(!characters->characterRect(int(middle)).isEmpty());

        // From there a screenful down, selecting; Tab to the next link and Enter follows it.
        Calls calls;
        view.setHandlers(calls.edit(), calls.play());
        QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
        const int paged = view.document()->lineOf(view.cursorPosition());
        // Bounded loosely, as the number of rows in a page depends on the font, but tightly enough
        // to notice a jump made by guessed line heights.
        QVERIFY2(paged > 50005 && paged < 50040, qPrintable(QString::number(paged)));
        QCOMPARE(view.anchorPosition(), middle);
        QVERIFY(caretShown());
        const qsizetype caret = view.cursorPosition();
        QTest::keyClick(&view, Qt::Key_Tab);
        const qsizetype chosen = view.chosenLink();
        // More than 0, so that the link before the chosen one can be looked at next.
        QVERIFY(chosen > 0);
        const std::vector<TranscriptDocument::Link> &links = view.document()->links();
        // The chosen link begins at or after the caret and the one before it begins earlier, so no
        // link was passed over.
        QVERIFY(links[size_t(chosen)].start >= caret && links[size_t(chosen) - 1].start < caret);
        QTest::keyClick(&view, Qt::Key_Return);
        const QList<qint64> followed{view.document()->lineOf(links[size_t(chosen)].start)};
        // Where the page ended decides whether the next link is a stamp or a label, so its scheme
        // tells which of the two lists must hold the line.
        QCOMPARE(links[size_t(chosen)].href.startsWith(SpeakerTranscript::playbackLinkScheme())
                     ? calls.plays
                     : calls.edits,
                 followed);
        QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
        QVERIFY(view.document()->lineOf(view.cursorPosition()) < paged - 5);
        QVERIFY(caretShown());

        // The whole text, and nothing but its characters, by Ctrl+A and Ctrl+C.
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view.selectionStart(), 0);
        // Selecting everything takes in the newline at the very end, so the copied text can be
        // compared with the whole text below.
        QCOMPARE(view.selectionEnd(), size);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), view.text());
    }
};

QTEST_MAIN(SpeakerTextViewTest)
#include "tst_speakertextview.moc"
