#include "TestEnvironment.h"
#include "ui/widgets/TitleLabel.h"

#include <QFontMetrics>
#include <QTest>

#include <algorithm>

// A title wraps between words: no line ends inside a word, and only a word too long for a
// line, or the last line allowed, ends in "…" with the whole title in the tooltip.
class TitleLabelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void wrapsBetweenWords_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("maximumLines");
        QTest::addColumn<QString>("widestWord");   // the width is set from it
        QTest::addColumn<QStringList>("expected"); // "…" at the end: shortened there
        // As the meeting page's heading showed "Переименован" over "о…" in a narrow window.
        QTest::newRow("first word just fits")
            << QStringLiteral("Переименовано совещание") << 2 << QStringLiteral("Переименовано")
            << QStringList{QStringLiteral("Переименовано"), QStringLiteral("совещание")};
        QTest::newRow("last line after its last whole word")
            << QStringLiteral("Планёрка отдела продаж по итогам квартала") << 2
            << QStringLiteral("Планёрка отдела")
            << QStringList{QStringLiteral("Планёрка отдела"), QStringLiteral("продаж…")};
        QTest::newRow("a word longer than a line")
            << QStringLiteral("Сверхдлинноеназваниевстречи итоги") << 3
            << QStringLiteral("Сверхдлинное")
            << QStringList{QStringLiteral("Сверхдлинн…"), QStringLiteral("итоги")};
        QTest::newRow("one long word on the last line")
            << QStringLiteral("Итоги Сверхдлинноеназваниевстречи") << 2
            << QStringLiteral("Сверхдлинное")
            << QStringList{QStringLiteral("Итоги"), QStringLiteral("Сверхдлинн…")};
    }
    void wrapsBetweenWords() {
        QFETCH(QString, title);
        QFETCH(int, maximumLines);
        QFETCH(QString, widestWord);
        QFETCH(QStringList, expected);
        TitleLabel label(maximumLines);
        QFont font = label.font();
        font.setPointSize(28);
        font.setWeight(QFont::DemiBold);
        label.setFont(font);
        const QFontMetrics metrics(font);
        // Room for `widestWord` and a little more, never for one more character of the title.
        const int width = metrics.horizontalAdvance(widestWord) + 2;
        label.setFullText(title);
        label.resize(width, label.heightForWidth(width));
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QCOMPARE(label.width(), width);
        const QStringList lines = label.text().split(u'\n');
        for (const QString &line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        const bool shortened = expected.join(u' ').contains(u'…');
        QCOMPARE(label.isElided(), shortened);
        QCOMPARE(label.toolTip(), shortened ? title : QString());
        // Whole words of the title, in order; a shortened one keeps its start.
        const QStringList words = title.split(u' ');
        QCOMPARE(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!expected[i].endsWith(u'…')) {
                QCOMPARE(lines[i], expected[i]);
                continue;
            }
            QVERIFY2(lines[i].endsWith(u'…'), qPrintable(lines[i]));
            const QString kept = lines[i].chopped(1);
            QVERIFY2(kept.startsWith(expected[i].chopped(1)), qPrintable(lines[i]));
            // Whole words, unless one word alone is wider than the line.
            const QStringList keptWords = kept.split(u' ');
            const bool whole =
                std::all_of(keptWords.begin(), keptWords.end(),
                            [&](const QString &word) { return words.contains(word); });
            const bool longWord =
                keptWords.size() == 1 &&
                std::any_of(words.begin(), words.end(), [&](const QString &word) {
                    return word.startsWith(kept) && metrics.horizontalAdvance(word) > width;
                });
            QVERIFY2(whole || longWord, qPrintable(lines[i]));
        }
    }
};

QTEST_MAIN(TitleLabelTest)
#include "tst_titlelabel.moc"
