/*
 * Checks the text and the two progress indicators that TranscriptionStatus shows for a percentage.
 * Each row builds the widget at 30 percent, moves it to the row's percentage and reads its child
 * widgets, so the update is tested and not only the first drawing.
 */
#include "TestEnvironment.h"

#include "ui/library/TranscriptionStatus.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

class TestTranscriptionStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void stages_data();
    void stages();
};

void TestTranscriptionStatus::stages_data() {
    QTest::addColumn<int>("percent"); // -1: not reported yet
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("determinate");

    QTest::newRow("before the first report") << -1 << "Готовлю запись…" << false;
    QTest::newRow("start") << 0 << "Распознаю речь · 0%" << true;
    QTest::newRow("midway") << 57 << "Распознаю речь · 57%" << true;
    QTest::newRow("almost") << 99 << "Распознаю речь · 99%" << true;
    // At 100 the percentage bar gives way to the busy one, just as before the first report.
    QTest::newRow("saving") << 100 << "Сохраняю встречу…" << false;
}

void TestTranscriptionStatus::stages() {
    QFETCH(int, percent);
    QFETCH(QString, text);
    QFETCH(bool, determinate);

    // Built in another stage first: the update must replace everything it showed.
    TranscriptionStatus status({QUuid::createUuid(), QStringLiteral("Встреча"), 30});
    status.setProgress({QUuid::createUuid(), QStringLiteral("Встреча"),
                        percent < 0 ? std::nullopt : std::optional<int>(percent)});
    status.show();
    QCOMPARE(status.findChild<QLabel *>()->text(), text);
    QProgressBar *bar = nullptr;
    QProgressBar *spinner = nullptr;
    // The bars are told apart by range: Qt draws a QProgressBar with minimum and maximum 0 as a
    // busy indicator, so a maximum of 0 marks the spinner.
    for (QProgressBar *candidate : status.findChildren<QProgressBar *>())
        (candidate->maximum() == 0 ? spinner : bar) = candidate;
    QCOMPARE(bar->isVisible(), determinate);
    QCOMPARE(spinner->isVisible(), !determinate);
    if (determinate) {
        QCOMPARE(bar->value(), percent);
        QCOMPARE(bar->maximum(), 100);
    }
}

QTEST_MAIN(TestTranscriptionStatus)
#include "tst_transcriptionstatus.moc"
