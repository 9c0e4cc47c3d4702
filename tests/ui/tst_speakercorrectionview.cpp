/*
 * Checks the sheet that assigns one transcript line to another speaker, first with save handlers
 * made up by the test and then with the library model behind it. The view gets an utterance, the
 * offered speaker numbers, their names and a handler; confirming calls the handler with the chosen
 * number, and the optional text it returns decides whether the sheet asks to be closed or shows a
 * message. Speaker 0 stands for the remote side throughout. Every test starts from a newly written
 * library with one meeting.
 */
#include "HeldJob.h"
#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "ui/meeting/SpeakerCorrectionView.h"
#include "ui/widgets/SheetButtons.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

using namespace ControllerFixture;

using Names = QMap<int, QString>;

namespace {

// The leading 3 is the line's number, under which a correction is stored;
// savingThroughTheController expects it as the key. The markup in the text is there to show that
// it is displayed as typed.
SpeakerTranscript::Utterance utterance(qint64 original, qint64 current) {
    return {3, original, current, QStringLiteral("[0:01:05]"),
            QStringLiteral("Текст <b>реплики</b>")};
}

// A handler for tests that do not look at saving: no returned text means that the save succeeded.
std::optional<QString> accept(qint64) {
    return std::nullopt;
}

} // namespace

class SpeakerCorrectionViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Called before each row, so a correction stored by one test is not seen by the next. The
    // meeting is kept because its id and title are needed to reach it through the model.
    void init() {
        m_meeting = meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime());
        m_library.reset(new WindowFixture::Library(LibraryCatalog(), {m_meeting}));
        QVERIFY(m_library->written);
    }

    void entries_data() {
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::addColumn<Names>("names");
        QTest::addColumn<QStringList>("entries");
        // The added speaker gets the largest offered number plus one: 1, 2, 3 lead to 4, and an
        // empty list leads to 1. The empty string is the entry that parts the existing choices
        // from the adding one.
        QTest::newRow("three speakers, one named")
            << QList<qint64>{1, 2, 3} << Names{{2, QStringLiteral("Анна")}}
            << QStringList{QStringLiteral("Спикер 1"),
                           QStringLiteral("Анна · Спикер 2"),
                           QStringLiteral("Спикер 3"),
                           QStringLiteral("Собеседники"),
                           QString(),
                           QStringLiteral("Добавить спикера 4")};
        QTest::newRow("no speakers") << QList<qint64>{} << Names{}
                                     << QStringList{QStringLiteral("Собеседники"), QString(),
                                                    QStringLiteral("Добавить спикера 1")};
        // One more than the largest qint64 would overflow, so the adding entry is left out
        // together with the empty entry before it.
        QTest::newRow("largest number: nothing to add")
            << QList<qint64>{std::numeric_limits<qint64>::max()} << Names{}
            << QStringList{QStringLiteral("Спикер ") +
                               QString::number(std::numeric_limits<qint64>::max()),
                           QStringLiteral("Собеседники")};
    }

    void entries() {
        QFETCH(QList<qint64>, numbers);
        QFETCH(Names, names);
        QFETCH(QStringList, entries);
        SpeakerCorrectionView view(utterance(1, 1), numbers, names, accept);
        QCOMPARE(WindowFixture::entries(*view.picker()), entries);
    }

    void texts() {
        SpeakerCorrectionView view(utterance(1, 1), {1, 2}, {}, accept);
        const QStringList shown = WindowFixture::shownTexts(view);
        QVERIFY(shown.contains(QStringLiteral("Спикер реплики")));
        QVERIFY(shown.contains(QStringLiteral("[0:01:05]")));
        // User data stays plain text.
        QVERIFY(shown.contains(QStringLiteral("Текст <b>реплики</b>")));
        QCOMPARE(view.width(), 480);
    }

    // "Сохранить" is enabled only while the choice differs from the current speaker; Return
    // does nothing before that.
    void saveNeedsAChange() {
        // Collects each speaker handed to the handler, which shows both that nothing was saved too
        // early and that the save came once.
        QList<qint64> saved;
        SpeakerCorrectionView view(utterance(1, 1), {1, 2}, {}, [&saved](qint64 speaker) {
            saved << speaker;
            return std::optional<QString>();
        });
        QSignalSpy closed(&view, &SpeakerCorrectionView::closeRequested);
        // The window has to be active for the key presses below to act as they do for a user.
        QVERIFY(WindowFixture::showActive(view));
        QCOMPARE(view.picker()->currentText(), QStringLiteral("Спикер 1"));
        QVERIFY(!view.buttons()->confirmButton()->isEnabled());
        QTest::keyClick(view.picker(), Qt::Key_Return);
        QVERIFY(saved.isEmpty());

        view.picker()->setCurrentIndex(view.picker()->findText(QStringLiteral("Собеседники")));
        QCOMPARE(view.selection(), 0);
        QVERIFY(view.buttons()->confirmButton()->isEnabled());
        // Entry 0 is speaker 1, the line's current speaker, so going back to it must disable the
        // button again: the rule looks at the choice, not at whether the picker was touched.
        view.picker()->setCurrentIndex(0);
        QVERIFY(!view.buttons()->confirmButton()->isEnabled());
        view.picker()->setCurrentIndex(
            view.picker()->findText(QStringLiteral("Добавить спикера 3")));
        // The selection is a speaker number and not a position in the list: the adding entry for
        // speakers 1 and 2 yields 3.
        QCOMPARE(view.selection(), 3);
        QTest::keyClick(view.picker(), Qt::Key_Return);
        QCOMPARE(saved, QList<qint64>{3});
        QCOMPARE(closed.size(), 1);
    }

    void restoringTheOriginalLabel_data() {
        QTest::addColumn<qint64>("original");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<bool>("offered");
        // The button is offered exactly when the current speaker differs from the original one,
        // whether the line went to the remote side, 0, or to another numbered speaker.
        QTest::newRow("never corrected") << qint64(2) << qint64(2) << false;
        QTest::newRow("moved to the remote side") << qint64(2) << qint64(0) << true;
        QTest::newRow("moved to another speaker") << qint64(1) << qint64(2) << true;
    }

    void restoringTheOriginalLabel() {
        QFETCH(qint64, original);
        QFETCH(qint64, current);
        QFETCH(bool, offered);
        SpeakerCorrectionView view(utterance(original, current), {1, 2}, {}, accept);
        // Where there is nothing to restore the button does not exist at all, so restoreButton
        // returns null and the rest of the test must not use it.
        QCOMPARE(view.restoreButton() != nullptr, offered);
        if (!offered)
            return;
        QCOMPARE(view.restoreButton()->text(), QStringLiteral("Вернуть исходную подпись"));
        QVERIFY(!view.buttons()->confirmButton()->isEnabled());
        // Restoring merely changes the choice, as the picker would. It becomes a change to save,
        // which is why the confirm button is enabled afterwards.
        view.restoreButton()->click();
        QCOMPARE(view.selection(), original);
        QCOMPARE(view.picker()->currentText(), SpeakerTranscript::label(original));
        QVERIFY(view.buttons()->confirmButton()->isEnabled());
    }

    // Through the controller: a choice is stored for the line; saving the original speaker
    // removes the correction again.
    void savingThroughTheController() {
        // Builds a save handler for one line. The line is captured by value because the handler is
        // called long after the argument is gone.
        const auto save = [this](const SpeakerTranscript::Utterance &line) {
            return [this, line](qint64 speaker) {
                return m_library->model.correctSpeaker(m_meeting.id, line, speaker);
            };
        };
        {
            SpeakerCorrectionView view(utterance(1, 1), {1, 2}, {}, save(utterance(1, 1)));
            view.setSelection(2);
            view.buttons()->confirmButton()->click();
            QVERIFY(!view.error());
        }
        const std::optional<QMap<int, int>> moved = QMap<int, int>{{3, 2}};
        CRM_TRY_COMPARE(m_library->model.listing()->meetings().first().speakerAssignments, moved);
        // The second view is told by hand that the line's current speaker is 2, since a view does
        // not follow the library after it is built.
        SpeakerCorrectionView view(utterance(1, 2), {1, 2}, {}, save(utterance(1, 2)));
        QSignalSpy closed(&view, &SpeakerCorrectionView::closeRequested);
        view.restoreButton()->click();
        view.buttons()->confirmButton()->click();
        CRM_TRY_COMPARE(closed.size(), 1);
        // Without any correction left the field is empty altogether, not a map with no entries.
        QCOMPARE(m_library->model.listing()->meetings().first().speakerAssignments, std::nullopt);
    }

    // A refused save keeps the sheet open; changing the choice leaves the message.
    void refusedSaveKeepsTheMessage() {
        // Keeps a job on this meeting unfinished for the whole test, which is what makes the model
        // refuse the correction. It must stay in scope until the last check.
        HeldJob running(m_library->model, m_meeting.id, m_meeting.title);
        QVERIFY(running.reached());
        QVERIFY(running.report(40));
        SpeakerCorrectionView view(utterance(1, 1), {1, 2}, {}, [this](qint64 speaker) {
            return m_library->model.correctSpeaker(m_meeting.id, utterance(1, 1), speaker);
        });
        QSignalSpy closed(&view, &SpeakerCorrectionView::closeRequested);
        view.setSelection(2);
        view.buttons()->confirmButton()->click();
        QCOMPARE(closed.size(), 0);
        QCOMPARE(view.errorLabel()->text(), QStringLiteral("Дождитесь завершения расшифровки."));
        // The view is never shown, so isVisible would be false for every child; isVisibleTo asks
        // whether the label would appear along with the view.
        QVERIFY(view.errorLabel()->isVisibleTo(&view));
        view.setSelection(0);
        QVERIFY(view.errorLabel()->isVisibleTo(&view));
        QCOMPARE(m_library->model.listing()->meetings().first().speakerAssignments, std::nullopt);
    }

    void escapeDoesNotSave() {
        int saves = 0;
        SpeakerCorrectionView view(utterance(1, 1), {1, 2}, {}, [&saves](qint64) {
            ++saves;
            return std::optional<QString>();
        });
        QSignalSpy closed(&view, &SpeakerCorrectionView::closeRequested);
        QVERIFY(WindowFixture::showActive(view));
        view.setSelection(2);
        // The choice has been changed by now, so Return would save it; Escape must ask for closing
        // all the same without calling the handler.
        QTest::keyClick(view.picker(), Qt::Key_Escape);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(saves, 0);
    }

private:
    Meeting m_meeting;
    std::unique_ptr<WindowFixture::Library> m_library;
};

QTEST_MAIN(SpeakerCorrectionViewTest)
#include "tst_speakercorrectionview.moc"
