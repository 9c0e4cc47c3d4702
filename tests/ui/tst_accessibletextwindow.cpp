/*
 * Checks AccessibleTextWindow::text() in two ways. answers() compares it with offsets worked out
 * by hand on a short text, and stretchAnswersAsWholeText() compares its default reach with one
 * that covers a long text entirely. Both go through ask(), which gathers the returned text and its
 * two offsets into one Answer, so a single comparison covers all three.
 */
#include "TestEnvironment.h"
#include "ui/widgets/AccessibleTextWindow.h"

#include <QTest>

using Side = AccessibleTextWindow::Side;

namespace {

// A piece of text and its place, with `end` one past the last character. Both offsets at -1 stand
// for no answer, which differs from an empty text at a real offset.
struct Answer {
    QString text;
    int start = -1;
    int end = -1;

    bool operator==(const Answer &other) const = default;
};

// `reach` sets how much text around the offset is looked at; a value above the text's length takes
// in all of it.
Answer ask(QStringView text, int offset, Side side, QAccessible::TextBoundaryType boundary,
           qsizetype reach = AccessibleTextWindow::defaultReach) {
    Answer answer;
    answer.text =
        AccessibleTextWindow::text(text, offset, side, boundary, &answer.start, &answer.end, reach);
    return answer;
}

QString describe(const Answer &answer) {
    return QStringLiteral("\"%1\" [%2, %3)").arg(answer.text).arg(answer.start).arg(answer.end);
}

// QCOMPARE finds this overload through Answer's namespace and prints both sides with it when they
// differ.
char *toString(const Answer &answer) {
    return QTest::toString(describe(answer));
}

// Offsets used in the rows: "Добрый" is 15 to 21, "Как" starts at 28, the line break is at 37, the
// second line starts at 38, and the size is 65.
const QString shortText = QStringLiteral("[00:00:01] Вы: Добрый день. Как дела?\n"
                                         "[00:00:04] Спикер 1: Хорошо");

} // namespace

// The text around an offset as assistive tools get it: Qt's rules for its own text widgets,
// worked out on a stretch of a long text.
class AccessibleTextWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void answers_data() {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // The enums travel through the data columns as plain numbers, and answers() casts them
        // back.
        const int at = int(Side::at);
        const int before = int(Side::before);
        const int after = int(Side::after);
        const int character = QAccessible::CharBoundary;
        const int word = QAccessible::WordBoundary;
        const int sentence = QAccessible::SentenceBoundary;
        const int size = int(shortText.size());
        QTest::newRow("character") << at << character << 16 << "о" << 16 << 17;
        // No character stands at the end, so the answer is none; a word asked for at the same
        // offset gives an empty text placed there.
        QTest::newRow("character after the end") << at << character << size << "" << -1 << -1;
        QTest::newRow("character before") << before << character << 16 << "Д" << 15 << 16;
        QTest::newRow("character after") << after << character << 16 << "б" << 17 << 18;
        QTest::newRow("word inside it") << at << word << 17 << "Добрый" << 15 << 21;
        QTest::newRow("word at its start") << at << word << 15 << "Добрый" << 15 << 21;
        // Qt's own answer never comes here: the text starts with a sign.
        QTest::newRow("word at the very start") << at << word << 0 << "[" << 0 << 1;
        QTest::newRow("word at the end") << at << word << size << "" << size << size;
        QTest::newRow("the end asked as -1") << at << word << -1 << "" << size << size;
        QTest::newRow("before the start") << before << word << 0 << "" << -1 << -1;
        QTest::newRow("after the end") << after << word << size << "" << -1 << -1;
        QTest::newRow("beyond the end") << at << word << size + 1 << "" << -1 << -1;
        // Offset 30 is inside "Как". The sentence starts after the space that follows "день." and
        // takes its line break along, so it ends at 38, where the next one begins.
        QTest::newRow("sentence") << at << sentence << 30 << "Как дела?\n" << 28 << 38;
        QTest::newRow("sentence after")
            << after << sentence << 30 << "[00:00:04] Спикер 1: Хорошо" << 38 << size;
    }

    void answers() {
        QFETCH(int, side);
        QFETCH(int, boundary);
        QFETCH(int, offset);
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QCOMPARE(ask(shortText, offset, Side(side), QAccessible::TextBoundaryType(boundary)),
                 (Answer{text, start, end}));
    }

    // On a text longer than the stretch reaches, every answer is the one the whole text gives,
    // at every kind of place: inside words, at line breaks, blank lines, both ends.
    void stretchAnswersAsWholeText_data() {
        QTest::addColumn<int>("boundary");
        QTest::newRow("character") << int(QAccessible::CharBoundary);
        QTest::newRow("word") << int(QAccessible::WordBoundary);
        QTest::newRow("sentence") << int(QAccessible::SentenceBoundary);
    }

    void stretchAnswersAsWholeText() {
        QFETCH(int, boundary);
        const auto type = QAccessible::TextBoundaryType(boundary);
        QString text;
        for (int i = 0; i < 110; ++i)
            text += QStringLiteral("[00:%1:%2] Спикер 1: Ну что ж. Реплика номер %3, да?\n%4")
                        .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i)
                        .arg(i % 3 ? QString() : QStringLiteral("\n"));
        const int size = int(text.size());
        // With a shorter text the default reach could cover all of it, and the comparison below
        // would prove nothing.
        QVERIFY(size > 2 * AccessibleTextWindow::defaultReach);
        // Every offset near the ends, and a spread of them in between.
        for (int offset = -1; offset <= size;
             offset += offset < 200 || offset > size - 200 ? 1 : 17) {
            // The offsets run from -1, which asks for the end, up to the size itself, so both edge
            // cases are met on all three sides.
            for (Side side : {Side::before, Side::at, Side::after}) {
                const Answer found = ask(text, offset, side, type);
                // A reach of size + 1 covers the whole text from any of these offsets, which makes
                // this the reference answer.
                const Answer whole = ask(text, offset, side, type, size + 1);
                QVERIFY2(found == whole,
                         qPrintable(QStringLiteral("offset %1, side %2: %3 instead of %4")
                                        .arg(offset)
                                        .arg(int(side))
                                        .arg(describe(found), describe(whole))));
            }
        }
    }
};

QTEST_MAIN(AccessibleTextWindowTest)
#include "tst_accessibletextwindow.moc"
