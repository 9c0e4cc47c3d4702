/*
 * Checks four text functions against tables of inputs: reading an integer, trimming blanks and
 * tabs, splitting into non-empty lines, and finding a character that stands on its own. Each test
 * slot runs once per row of the matching `_data` slot and fetches the columns by name, so names
 * and types must agree between the two. The rows share no state, and their order does not matter.
 */
#include "TestEnvironment.h"
#include "audio/TranscriptSyntax.h"

#include <QtTest>

using namespace TranscriptSyntax;

class TranscriptSyntaxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void integers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Compared for valid rows alone; the zero in a rejected row is a filler.
        QTest::addColumn<qint64>("value");
        QTest::newRow("digits") << "0042" << true << qint64(42);
        QTest::newRow("plus") << "+7" << true << qint64(7);
        QTest::newRow("minus zero") << "-0" << true << qint64(0);
        // The two ends of the 64-bit range must parse, and the "overflow" and "underflow" rows,
        // one step further out, must fail rather than wrap or clamp.
        QTest::newRow("largest") << "9223372036854775807" << true
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << "-9223372036854775808" << true
                                  << std::numeric_limits<qint64>::min();
        QTest::newRow("overflow") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("underflow") << "-9223372036854775809" << false << qint64(0);
        QTest::newRow("long overflow") << "123456789012345678901234567890" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("sign alone") << "-" << false << qint64(0);
        QTest::newRow("two signs") << "+-1" << false << qint64(0);
        QTest::newRow("leading blank") << " 1" << false << qint64(0);
        QTest::newRow("trailing blank") << "1 " << false << qint64(0);
        QTest::newRow("percent") << "42%" << false << qint64(0);
        QTest::newRow("hex") << "0x10" << false << qint64(0);
        // `QChar::isDigit()` accepts this digit and the fullwidth one, so a parser built on it
        // would fail these two rows.
        QTest::newRow("arabic-indic digit") << "٣" << false << qint64(0);
        QTest::newRow("fullwidth digit") << "１" << false << qint64(0);
    }
    void integers() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const auto parsed = parseInteger(text);
        QCOMPARE(parsed.has_value(), valid);
        // Dereferencing an empty optional is undefined, so the value is read only where one is
        // expected.
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void trimming_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("blanks and tabs") << " \t a b \t "
                                         << "a b";
        // `QString::trimmed()` would strip these line breaks too, so it cannot stand in for the
        // function under test.
        QTest::newRow("line breaks stay") << "\n a \r"
                                          << "\n a \r";
        QTest::newRow("no-break space stays") << "\u00a0a"
                                              << "\u00a0a";
        QTest::newRow("only blanks") << " \t "
                                     << "";
    }
    void trimming() {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(trimBlanksAndTabs(text).toString(), trimmed);
    }

    void lineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        // Eight breaks part nine letters. With empty lines dropped, "\r\n" gives the same result
        // whether it counts as one break or two.
        QTest::newRow("every kind") << "a\nb\u000bc\u000cd\re\r\nf\u0085g\u2028h\u2029i"
                                    << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
        QTest::newRow("empty lines dropped") << "\n\na\r\n\r\n\nb\n" << QStringList{"a", "b"};
        QTest::newRow("blank line kept") << "a\n \nb" << QStringList{"a", " ", "b"};
        QTest::newRow("tab is no break") << "a\tb" << QStringList{"a\tb"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void lineBreaks() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QStringList result;
        for (QStringView line : nonEmptyLines(text))
            result.append(line.toString());
        QCOMPARE(result, lines);
    }

    void wholeCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        // Counted in UTF-16 units: in the "emoji modifier" row the modifier takes units 1 and 2,
        // so the second colon is at 3. A colon that joins a neighbour into one visible character
        // is passed over, as in "prepended mark", where the colon at 1 belongs to the mark before
        // it.
        QTest::addColumn<int>("position"); // of the first whole ":" at or after `from`
        QTest::newRow("plain") << "ab:c" << 0 << 2;
        QTest::newRow("after Cyrillic") << "Вы: x" << 0 << 2;
        QTest::newRow("combining acute") << ":\u0301 :" << 0 << 3;
        QTest::newRow("zero-width joiner") << ":\u200d:" << 0 << 2;
        QTest::newRow("emoji modifier") << ":\U0001F3FB:" << 0 << 3;
        QTest::newRow("prepended mark") << "\u0600::" << 0 << 2;
        QTest::newRow("none") << ":\u0301" << 0 << -1;
        QTest::newRow("from inside") << "a:b:" << 2 << 3;
    }
    void wholeCharacters() {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, position);
        QCOMPARE(indexOfWhole(text, u':', from), qsizetype(position));
    }
};

QTEST_GUILESS_MAIN(TranscriptSyntaxTest)
#include "tst_transcriptsyntax.moc"
