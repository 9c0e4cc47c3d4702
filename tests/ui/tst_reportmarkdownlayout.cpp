/*
 * Checks the fixed column widths of a table and the cutting of long styled texts into pieces,
 * without creating a view. Each test function takes its rows from the function of the same name
 * ending in _data. The piece test starts at offset 0 and uses the end of one piece as the start of
 * the next, checking the limits at every cut.
 */
#include "TestEnvironment.h"
#include "ui/report/ReportMarkdownTable.h"
#include "ui/report/ReportMarkdownTextLayout.h"

#include <QtTest>

// The fixed measures of a drawn report: table column widths, and the pieces long texts are laid
// out in.
class ReportMarkdownLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void columnWidths_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("none") << 0 << QList<int>{};
        QTest::newRow("one") << 1 << QList<int>{114};
        QTest::newRow("three") << 3 << QList<int>{114, 220, 112};
        QTest::newRow("five") << 5 << QList<int>{114, 220, 112, 132, 142};
        // Six columns have a set of widths of their own; seven continue the widths of five with
        // 140 twice.
        QTest::newRow("six") << 6 << QList<int>{112, 168, 90, 102, 116, 132};
        QTest::newRow("seven") << 7 << QList<int>{114, 220, 112, 132, 142, 140, 140};
    }
    void columnWidths() {
        QFETCH(int, count);
        QFETCH(QList<int>, widths);
        QCOMPARE(ReportMarkdownTable::columnWidths(count), widths);
    }

    // Texts are laid out in pieces of bounded size: a long text is cut after a space near the
    // greatest length, a word longer than that between two characters (never inside one), and a
    // piece holds a bounded number of style changes.
    void pieces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("styledEvery"); // 0: plain
        const qsizetype most = ReportMarkdownTextLayout::maximumPieceLength;
        QTest::newRow("short") << QString("короткий текст") << 0;
        QTest::newRow("exactly the greatest length") << QString(most, u'ж') << 0;
        // The word and its space make six characters, so this is about three greatest lengths of
        // text with a place to cut at every sixth character.
        QTest::newRow("words") << QString("слово ").repeated(3 * most / 6) << 0;
        QTest::newRow("one long word") << QString(3 * most + 5, u'ж') << 0;
        QTest::newRow("surrogate pairs") << QString::fromUtf8("😀").repeated(3 * most) << 0;
        // A letter and its combining accent are two UTF-16 units, as is a surrogate pair, so a cut
        // at an odd offset would split one.
        QTest::newRow("combining marks") << QString::fromUtf8("е\u0301").repeated(3 * most) << 0;
        QTest::newRow("many style changes") << QString("ab").repeated(2 * most) << 2;
    }
    void pieces() {
        QFETCH(QString, text);
        QFETCH(int, styledEvery);
        ReportMarkdownText styled;
        // The step is at least 1, or plain text with its 0 would never advance. With a step of 2,
        // "a" is emphasised and "b" plain, so the style changes at every character.
        for (qsizetype at = 0; at < text.size(); at += std::max(styledEvery, 1)) {
            const QString part = text.mid(at, std::max(styledEvery, 1));
            styled.append(part.left(1), styledEvery ? ReportMarkdownText::emphasis
                                                    : ReportMarkdownText::Styles());
            styled.append(part.mid(1));
        }
        QCOMPARE(styled.toPlainText(), text);
        QString joined;
        for (qsizetype start = 0; start < text.size();) {
            const qsizetype end = ReportMarkdownTextLayout::pieceEnd(styled, start);
            // A piece that did not advance would keep this loop running forever.
            QVERIFY(end > start);
            QVERIFY(end - start <= ReportMarkdownTextLayout::maximumPieceLength);
            QVERIFY(end == text.size() || !text[end].isLowSurrogate());
            QVERIFY(end == text.size() || !text[end].isMark());
            if (end < text.size() && text.contains(u' '))
                QVERIFY(text[end - 1].isSpace());
            qsizetype spans = 0;
            // Counts the spans that overlap the half-open range from start to end; one that merely
            // touches either edge does not count.
            for (const auto &span : styled.spans())
                spans += span.start < end && span.end() > start;
            QVERIFY(spans <= ReportMarkdownTextLayout::maximumPieceSpans);
            joined += text.mid(start, end - start);
            start = end;
        }
        QCOMPARE(joined, text);
        QCOMPARE(ReportMarkdownTextLayout::pieceEnd(styled, 0) == text.size(),
                 text.size() <= ReportMarkdownTextLayout::maximumPieceLength && !styledEvery);
    }
};

QTEST_MAIN(ReportMarkdownLayoutTest)
#include "tst_reportmarkdownlayout.moc"
