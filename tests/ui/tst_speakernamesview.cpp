/*
 * Checks the sheet that names the speakers of a meeting: its rows, its height and the table of
 * names it hands over. The view is built from the offered numbers, the stored names and a save
 * handler, and passes the handler the whole table when confirmed. It leaves texts as typed, while
 * the library model behind nameSpeakers trims them and drops the empty ones. As with the handler's
 * result elsewhere, no text means success and closing, and a text is shown as a message.
 */
#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "ui/meeting/SpeakerNamesView.h"
#include "ui/widgets/SheetButtons.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

using namespace ControllerFixture;

using Names = QMap<int, QString>;

class SpeakerNamesViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // The names are set before the library is written, so that the meeting on disk and m_meeting
    // start out equal; failedSaveKeepsTheMessage compares the two at its end.
    void init() {
        m_meeting = meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime());
        m_meeting.speakerNames = Names{{1, QStringLiteral("Анна")}, {2, QStringLiteral("Борис")}};
        m_library.reset(new WindowFixture::Library(LibraryCatalog(), {m_meeting}));
        QVERIFY(m_library->written);
    }

    void scrollHeight_data() {
        QTest::addColumn<int>("speakers");
        QTest::addColumn<int>("height");
        // A row takes 38 pixels and the area stops growing at 340: eight rows need 304 and fit,
        // nine would need 342 and scroll.
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 38;
        QTest::newRow("eight") << 8 << 304;
        QTest::newRow("nine scroll") << 9 << 340;
        QTest::newRow("ten scroll") << 10 << 340;
    }

    void scrollHeight() {
        QFETCH(int, speakers);
        QFETCH(int, height);
        QList<qint64> numbers;
        for (int number = 1; number <= speakers; ++number)
            numbers << number;
        SpeakerNamesView view(numbers, {}, [](const Names &) { return std::optional<QString>(); });
        QCOMPARE(view.scrollArea()->height(), height);
        // The scroll bar's policy is the same for every count, even with no rows, so the width
        // left for the rows does not jump when scrolling becomes necessary.
        QCOMPARE(view.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view.width(), 450);
    }

    // One row per offered number with its default label; the fields start from the stored
    // names; the whole table goes out as typed, empty texts and numbers not offered included.
    void rowsAndSavedTable() {
        Names saved;
        // Number 3 is offered without a name, and number 7 has a name without being offered. The
        // first must get an empty field, and the second must survive the save although it has no
        // field.
        SpeakerNamesView view({1, 3},
                              Names{{1, QStringLiteral("Анна")}, {7, QStringLiteral("Вера")}},
                              [&saved](const Names &names) {
                                  saved = names;
                                  return std::optional<QString>();
                              });
        QSignalSpy closed(&view, &SpeakerNamesView::closeRequested);
        QVERIFY(WindowFixture::shownTexts(view).contains(QStringLiteral("Спикер 1")));
        QVERIFY(WindowFixture::shownTexts(view).contains(QStringLiteral("Спикер 3")));
        QVERIFY(WindowFixture::shownTexts(view).contains(
            QStringLiteral("Оставьте поле пустым, чтобы сохранить номер спикера.")));
        QVERIFY(!view.nameField(7));
        QCOMPARE(view.nameField(1)->text(), QStringLiteral("Анна"));
        QCOMPARE(view.nameField(3)->text(), QString());
        QCOMPARE(view.nameField(3)->placeholderText(), QStringLiteral("Имя"));
        QCOMPARE(view.nameField(3)->accessibleName(), QStringLiteral("Спикер 3"));

        QVERIFY(WindowFixture::showActive(view));
        // Emptied by keys, as a user would do it. Number 1 then stays in the table with an empty
        // text instead of vanishing from it.
        view.nameField(1)->selectAll();
        QTest::keyClick(view.nameField(1), Qt::Key_Backspace);
        view.nameField(3)->insert(QStringLiteral("  Гена "));
        QTest::keyClick(view.nameField(3), Qt::Key_Return);
        QCOMPARE(closed.size(), 1);
        // The spaces around the typed name are still there: trimming is not the view's job.
        QCOMPARE(
            saved,
            (Names{{1, QString()}, {3, QStringLiteral("  Гена ")}, {7, QStringLiteral("Вера")}}));
    }

    // Through the controller: an emptied field drops the name, a typed one is stored trimmed.
    void savingThroughTheController() {
        SpeakerNamesView view({1, 2}, *m_meeting.speakerNames, [this](const Names &names) {
            return m_library->model.nameSpeakers(m_meeting.id, names);
        });
        QSignalSpy closed(&view, &SpeakerNamesView::closeRequested);
        view.nameField(1)->clear();
        view.nameField(2)->clear();
        view.nameField(2)->insert(QStringLiteral("  Борис Петров  "));
        view.buttons()->confirmButton()->click();
        CRM_TRY_COMPARE(closed.size(), 1);
        QCOMPARE(m_library->model.listing()->meetings().first().speakerNames,
                 std::optional<Names>(Names{{2, QStringLiteral("Борис Петров")}}));
    }

    // A failed save keeps the entries and the message; editing does not remove the message.
    void failedSaveKeepsTheMessage() {
        // Makes the meeting's file impossible to replace, so the save fails in the storage and not
        // in a check before it. This has to come after init, which writes that file.
        QVERIFY(blockFile(meetingFolder(m_library->root, m_meeting.id) +
                          QStringLiteral("/meeting.json")));
        SpeakerNamesView view({1, 2}, *m_meeting.speakerNames, [this](const Names &names) {
            return m_library->model.nameSpeakers(m_meeting.id, names);
        });
        QSignalSpy closed(&view, &SpeakerNamesView::closeRequested);
        // The text goes in at the cursor, which stands at the end of the stored name, and so gives
        // "Анна Мария".
        view.nameField(1)->insert(QStringLiteral(" Мария"));
        view.buttons()->confirmButton()->click();
        // The failure may be reported later than the click, so it is waited for; the check that
        // nothing was closed makes sense from then on.
        CRM_TRY_VERIFY(view.error());
        QCOMPARE(closed.size(), 0);
        // The start of the message is compared and not all of it, because the rest gives the cause
        // of the failure.
        QVERIFY(view.error()->startsWith(QStringLiteral("Не удалось изменить запись. ")));
        QVERIFY(view.errorLabel()->isVisibleTo(&view));
        QCOMPARE(view.errorLabel()->text(), *view.error());
        view.nameField(2)->insert(QStringLiteral("!"));
        QVERIFY(view.errorLabel()->isVisibleTo(&view));
        QCOMPARE(view.names().value(1), QStringLiteral("Анна Мария"));
        // The library still holds the old names although the field shows the new one, so the user
        // can try again with nothing lost.
        QCOMPARE(m_library->model.listing()->meetings().first().speakerNames,
                 m_meeting.speakerNames);
    }

    void escapeDoesNotSave() {
        int saves = 0;
        SpeakerNamesView view({1}, {}, [&saves](const Names &) {
            ++saves;
            return std::optional<QString>();
        });
        QSignalSpy closed(&view, &SpeakerNamesView::closeRequested);
        QVERIFY(WindowFixture::showActive(view));
        view.nameField(1)->insert(QStringLiteral("Анна"));
        // The typed name makes a loss possible; Escape gives it up and closes without a call of
        // the handler.
        QTest::keyClick(view.nameField(1), Qt::Key_Escape);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(saves, 0);
    }

private:
    Meeting m_meeting;
    std::unique_ptr<WindowFixture::Library> m_library;
};

QTEST_MAIN(SpeakerNamesViewTest)
#include "tst_speakernamesview.moc"
