#include "TestEnvironment.h"
#include "audio/SpeakerTranscript.h"
#include "ui/meeting/SpeakerTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <limits>

namespace {

// A long two-track transcript, so that the view scrolls.
QString longTranscript(const QString &secondSpeaker = QStringLiteral("Спикер 2"), int lines = 120) {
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

LinkedText interactive(const QString &source, const SpeakerTranscript::Names &names = {}) {
    const SpeakerTranscript transcript(source);
    return transcript.interactiveText(
        names, {}, true, true,
        {SpeakerTranscript::AudioTrack::primary, SpeakerTranscript::AudioTrack::system});
}

struct Calls {
    QList<qint64> edits;
    QList<qint64> plays;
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
        view.setContent(LinkedText(), {}, {});
        QVERIFY(view.content().has_value());
        QVERIFY(view.isShowingContent());
        QCOMPARE(view.text(), QString());
        QCOMPARE(view.accessibleName(), QStringLiteral("Расшифровка встречи"));

        const LinkedText content = interactive(longTranscript());
        view.setContent(content, {}, {});
        QCOMPARE(view.text(), content.toPlainText());
        QCOMPARE(view.lineCount(), 121); // the trailing blank line too
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
    }

    // User data is never read as markup, and only the link runs are links.
    void textAndLinksAsGiven() {
        SpeakerTextView view;
        LinkedText content;
        content.append(QStringLiteral("[00:00:01]"), QStringLiteral("tessaly-play://utterance/0"));
        content.append(QStringLiteral(" "));
        content.append(QStringLiteral("Спикер 1"), QStringLiteral("tessaly-speaker://utterance/0"));
        content.append(QStringLiteral(": <b>жирный</b> &amp;\n[00:00:02] Вы: <a href=\"x\">y</a>"));
        view.setContent(content, {}, {});
        QCOMPARE(view.text(), content.toPlainText());
        QCOMPARE(view.lineCount(), 2);
        QCOMPARE(view.links(), (QStringList{QStringLiteral("tessaly-play://utterance/0"),
                                            QStringLiteral("tessaly-speaker://utterance/0")}));
        const QString play = QStringLiteral("tessaly-play://utterance/0");
        const QString speaker = QStringLiteral("tessaly-speaker://utterance/0");
        for (qsizetype at = 0; at < view.text().size(); ++at) {
            const QString expected = at < 10 ? play : at > 10 && at < 19 ? speaker : QString();
            QCOMPARE(view.linkAt(at), expected);
        }
    }

    void identicalContentKeepsSelectionAndScroll() {
        SpeakerTextView view;
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setContent(interactive(longTranscript()), {}, {});
        view.select(40, 90);
        QScrollBar *scroller = view.verticalScrollBar();
        QVERIFY(scroller->maximum() > 0);
        scroller->setValue(scroller->maximum() / 2);
        const int offset = scroller->value();
        const int line = view.firstVisibleLine();

        view.setContent(interactive(longTranscript()), {}, {});
        QCOMPARE(scroller->value(), offset);
        QCOMPARE(view.firstVisibleLine(), line);
        QCOMPARE(view.selectionStart(), 40);
        QCOMPARE(view.selectionEnd(), 90);
    }

    // Renaming a speaker replaces the text where the reader is; the selection goes.
    void changedContentKeepsScroll() {
        SpeakerTextView view;
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString source = longTranscript();
        view.setContent(interactive(source), {}, {});
        view.select(40, 90);
        QScrollBar *scroller = view.verticalScrollBar();
        scroller->setValue(scroller->maximum() / 2);
        const int offset = scroller->value();
        const int line = view.firstVisibleLine();
        QVERIFY(line > 0);

        const LinkedText renamed = interactive(source, {{2, QStringLiteral("Ольга Сергеевна")}});
        view.setContent(renamed, {}, {});
        QCOMPARE(view.text(), renamed.toPlainText());
        QVERIFY(view.text().contains(QStringLiteral("Ольга Сергеевна: Ответ 0")));
        QCOMPARE(view.firstVisibleLine(), line);
        QCOMPARE(scroller->value(), offset);
        QVERIFY(view.selectedText().isEmpty());
    }

    void links_data() {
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
        QTest::newRow("plus sign") << url("tessaly-play://utterance/+7") << true << L{} << L{7};
        QTest::newRow("minus one") << url("tessaly-play://utterance/-1") << true << L{} << L{-1};
        QTest::newRow("host not examined")
            << url("tessaly-speaker://other/3") << true << L{3} << L{};
        QTest::newRow("smallest number") << url("tessaly-play://utterance/-9223372036854775808")
                                         << true << L{} << L{std::numeric_limits<qint64>::min()};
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
        view.setContent(LinkedText(), calls.edit(), calls.play());
        QCOMPARE(view.handleLink(link), handled);
        QFETCH(QList<qint64>, edits);
        QFETCH(QList<qint64>, plays);
        QCOMPARE(calls.edits, edits);
        QCOMPARE(calls.plays, plays);
    }

    void linkWithoutHandlerIsHandled() {
        SpeakerTextView view;
        view.setContent(LinkedText(), {}, {});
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
        const LinkedText content = interactive(longTranscript());
        view.setContent(content, first.edit(), first.play());
        view.setContent(content, second.edit(), second.play());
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
        view.setContent(content, calls.edit(), calls.play());
        const auto lineStart = [&](int line) {
            return qsizetype(content.toPlainText().split(u'\n').mid(0, line).join(u'\n').size() +
                             (line > 0 ? 1 : 0));
        };
        const auto clickAt = [&](int line, int column) {
            const QRect character = view.characterRect(lineStart(line) + column);
            QVERIFY(!character.isEmpty());
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, character.center());
        };
        clickAt(2, 3);  // "[00:00:02]" of line 2
        clickAt(4, 14); // the label "Спикер 2" of line 4
        QCOMPARE(calls.plays, QList<qint64>{2});
        QCOMPARE(calls.edits, QList<qint64>{4});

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
        view.setContent(content, {}, {});
        QClipboard *clipboard = QApplication::clipboard();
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
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(data->text(), text.mid(1, end - 1));
        QVERIFY(data->text().contains(u'\n'));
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
        view.setContent(interactive(longTranscript()), calls.edit(), calls.play());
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

    // A transcript of 20,000 lines is prepared in the background and then behaves as a short
    // one: the same text, a link on every time stamp and label, clicks, copy, and a new text
    // (a renamed speaker) that keeps the reader's place.
    void longTranscriptInTheBackground() {
        Calls calls;
        SpeakerTextView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString source = longTranscript(QStringLiteral("Спикер 2"), 20000);
        const LinkedText content = interactive(source);
        QSignalSpy shown(&view, &SpeakerTextView::contentShown);
        view.setContent(content, calls.edit(), calls.play());
        QVERIFY(!view.isShowingContent());
        QTRY_VERIFY(view.isShowingContent());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(view.lineCount(), 20001);
        QCOMPARE(view.text(), content.toPlainText());
        QCOMPARE(view.firstVisibleLine(), 0);
        QCOMPARE(view.verticalScrollBar()->value(), 0);

        // Every line has its playback link and every remote label its correction link.
        const QStringList links = view.links();
        QCOMPARE(links.count(), 30000);
        QCOMPARE(links.filter(QStringLiteral("tessaly-play://utterance/")).size(), 20000);
        QCOMPARE(links.filter(QStringLiteral("tessaly-speaker://utterance/")).size(), 10000);

        // Far down the text: a click on a time stamp and on a label.
        const QString text = content.toPlainText();
        const QStringList lines = text.split(u'\n');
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
        QVERIFY(top > 10000);
        const LinkedText renamed = interactive(source, {{2, QStringLiteral("Ольга")}});
        view.setContent(renamed, calls.edit(), calls.play());
        QTRY_VERIFY(view.isShowingContent());
        QCOMPARE(view.text(), renamed.toPlainText());
        QCOMPARE(view.firstVisibleLine(), top);
        QVERIFY(view.selectedText().isEmpty());
    }
};

QTEST_MAIN(SpeakerTextViewTest)
#include "tst_speakertextview.moc"
