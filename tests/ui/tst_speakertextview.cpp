#include "TestEnvironment.h"
#include "audio/SpeakerTranscript.h"
#include "ui/SpeakerTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>

#include <limits>

namespace {

// A long two-track transcript, so that the view scrolls.
QString longTranscript(const QString &secondSpeaker = QStringLiteral("Спикер 2")) {
    QString text;
    for (int i = 0; i < 120; ++i) {
        const QString time = QStringLiteral("[00:%1:%2]")
                                 .arg(i / 60, 2, 10, QLatin1Char('0'))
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
        QCOMPARE(view.textView()->toPlainText(), QString());
        QVERIFY(view.textView()->isReadOnly());
        QCOMPARE(view.textView()->accessibleName(), QStringLiteral("Расшифровка встречи"));

        const LinkedText content = interactive(longTranscript());
        view.setContent(content, {}, {});
        QCOMPARE(view.textView()->toPlainText(), content.toPlainText());
        QCOMPARE(view.textView()->document()->blockCount(), 121); // the trailing blank line too
    }

    // User data is never read as markup, and only the link runs are anchors.
    void textAndLinksAsGiven() {
        SpeakerTextView view;
        LinkedText content;
        content.append(QStringLiteral("[00:00:01]"), QStringLiteral("tessaly-play://utterance/0"));
        content.append(QStringLiteral(" "));
        content.append(QStringLiteral("Спикер 1"), QStringLiteral("tessaly-speaker://utterance/0"));
        content.append(QStringLiteral(": <b>жирный</b> &amp;\n[00:00:02] Вы: <a href=\"x\">y</a>"));
        view.setContent(content, {}, {});
        QCOMPARE(view.textView()->toPlainText(), content.toPlainText());

        const QTextBlock first = view.textView()->document()->firstBlock();
        QStringList hrefs;
        for (auto it = first.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor()) {
                hrefs << format.anchorHref();
                QVERIFY(format.fontUnderline());
            }
        }
        QCOMPARE(hrefs, (QStringList{QStringLiteral("tessaly-play://utterance/0"),
                                     QStringLiteral("tessaly-speaker://utterance/0")}));
        const QTextBlock second = first.next();
        for (auto it = second.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().isAnchor());
    }

    void identicalContentKeepsSelectionAndScroll() {
        SpeakerTextView view;
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setContent(interactive(longTranscript()), {}, {});
        // Selecting scrolls to the selection, so select first.
        QTextCursor cursor = view.textView()->textCursor();
        cursor.setPosition(40);
        cursor.setPosition(90, QTextCursor::KeepAnchor);
        view.textView()->setTextCursor(cursor);
        QScrollBar *scroller = view.textView()->verticalScrollBar();
        QVERIFY(scroller->maximum() > 0);
        scroller->setValue(scroller->maximum() / 2);
        const int offset = scroller->value();

        view.setContent(interactive(longTranscript()), {}, {});
        QCOMPARE(scroller->value(), offset);
        QCOMPARE(view.textView()->textCursor().selectionStart(), 40);
        QCOMPARE(view.textView()->textCursor().selectionEnd(), 90);
    }

    // Renaming a speaker replaces the text where the reader is; the selection goes.
    void changedContentKeepsScroll() {
        SpeakerTextView view;
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString source = longTranscript();
        view.setContent(interactive(source), {}, {});
        QTextCursor cursor = view.textView()->textCursor();
        cursor.setPosition(40);
        cursor.setPosition(90, QTextCursor::KeepAnchor);
        view.textView()->setTextCursor(cursor);
        QScrollBar *scroller = view.textView()->verticalScrollBar();
        scroller->setValue(scroller->maximum() / 2);
        const int offset = scroller->value();
        QVERIFY(offset > 0);

        const LinkedText renamed = interactive(source, {{2, QStringLiteral("Ольга Сергеевна")}});
        view.setContent(renamed, {}, {});
        QCOMPARE(view.textView()->toPlainText(), renamed.toPlainText());
        QVERIFY(
            view.textView()->toPlainText().contains(QStringLiteral("Ольга Сергеевна: Ответ 0")));
        QCOMPARE(scroller->value(), offset);
        QVERIFY(!view.textView()->textCursor().hasSelection());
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

    // A real mouse click on a time stamp and on a label of the shown text.
    void clickOnLinks() {
        Calls calls;
        SpeakerTextView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setContent(interactive(longTranscript()), calls.edit(), calls.play());
        QTextBrowser *text = view.textView();
        const auto clickAt = [text](int block, int column) {
            QTextCursor cursor(text->document()->findBlockByNumber(block));
            cursor.setPosition(cursor.position() + column);
            const QPoint point = text->cursorRect(cursor).center() + QPoint(2, 0);
            QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, point);
        };
        clickAt(2, 3);  // "[00:00:02]" of line 2
        clickAt(4, 14); // the label "Спикер 2" of line 4
        QCOMPARE(calls.plays, QList<qint64>{2});
        QCOMPARE(calls.edits, QList<qint64>{4});
    }

    void copyPutsPlainText() {
        SpeakerTextView view;
        view.setContent(interactive(longTranscript()), {}, {});
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("прежнее"));

        view.textView()->copy(); // nothing selected
        QCOMPARE(clipboard->text(), QStringLiteral("прежнее"));

        // From inside the time stamp of line 0 to inside the label of line 2.
        QTextCursor cursor(view.textView()->document());
        cursor.setPosition(1);
        const int end = view.textView()->document()->findBlockByNumber(2).position() + 15;
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        view.textView()->setTextCursor(cursor);
        view.textView()->copy();
        const QMimeData *data = clipboard->mimeData();
        QVERIFY(data);
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(data->text(), view.textView()->toPlainText().mid(1, end - 1));
        QVERIFY(data->text().contains(u'\n'));
        QVERIFY(!data->text().contains(QChar::ParagraphSeparator));
    }
};

QTEST_MAIN(SpeakerTextViewTest)
#include "tst_speakertextview.moc"
