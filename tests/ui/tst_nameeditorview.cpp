/*
 * Drives the name-entry sheet through its field, buttons and keys, and checks when it saves,
 * closes or shows a message. Each test builds a view with a save callback: an empty optional means
 * the name was accepted and the view asks to close, while a string is a refusal shown in the
 * sheet. Some callbacks just record the call; others go to a real library model, so its naming
 * rules are exercised too. That library is rebuilt before each test.
 */
#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "ui/widgets/NameEditorView.h"
#include "ui/widgets/SheetButtons.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace ControllerFixture;

namespace {

// Fixed rather than random, so that a rename can address the group and two calls of oneGroup()
// compare equal.
const QUuid salesID = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));

LibraryCatalog oneGroup() {
    LibraryCatalog catalog;
    catalog.groups = {{salesID, QStringLiteral("Продажи")}};
    return catalog;
}

} // namespace

class NameEditorViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Runs before each test function and each data row, so a group created by one test cannot turn
    // up as a duplicate in another.
    void init() {
        m_library.reset(new WindowFixture::Library(oneGroup(), {}));
        QVERIFY(m_library->written);
    }

    void confirmNeedsAName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces") << QStringLiteral("   ") << false;
        QTest::newRow("line breaks and tabs") << QStringLiteral(" \n\t\r\n") << false;
        QTest::newRow("one letter") << QStringLiteral("М") << true;
        QTest::newRow("spaces around") << QStringLiteral("  Маркетинг ") << true;
    }

    // The confirming button and Return are blocked while the trimmed name is empty.
    void confirmNeedsAName() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QStringList saved;
        NameEditorView view(QStringLiteral("Новая группа"), QStringLiteral("Название группы"),
                            QStringLiteral("Создать"), [&saved](const QString &name) {
                                saved << name;
                                return std::optional<QString>();
                            });
        // The spy has to be connected before any input, because it records only signals emitted
        // after its construction.
        QSignalSpy closed(&view, &NameEditorView::closeRequested);
        QVERIFY(WindowFixture::showActive(view));
        QCOMPARE(view.focusWidget(), view.nameField());
        view.nameField()->insert(typed);
        QCOMPARE(view.buttons()->confirmButton()->isEnabled(), enabled);
        // Readable in either state: white on the teal while enabled, grey on grey otherwise.
        QVERIFY(WindowFixture::textContrast(*view.buttons()->confirmButton()) >= 4.5);
        // Return is sent in the disabled rows as well, so the keyboard cannot bypass the disabled
        // button.
        QTest::keyClick(view.nameField(), Qt::Key_Return);
        // The name goes out exactly as typed: trimming is the save operation's business.
        QCOMPARE(saved, enabled ? QStringList{typed} : QStringList());
        QCOMPARE(closed.size(), enabled ? 1 : 0);
    }

    void texts() {
        NameEditorView view(
            QStringLiteral("Переименовать запись"), QStringLiteral("Название записи"),
            QStringLiteral("Сохранить"), [](const QString &) { return std::optional<QString>(); },
            QStringLiteral("Встреча <b>1</b>"));
        // The tags must come back unchanged, since a name is plain text even when it looks like
        // markup.
        QCOMPARE(view.name(), QStringLiteral("Встреча <b>1</b>"));
        QCOMPARE(view.nameField()->placeholderText(), QStringLiteral("Название записи"));
        QCOMPARE(view.buttons()->confirmButton()->text(), QStringLiteral("Сохранить"));
        QCOMPARE(view.buttons()->cancelButton()->text(), QStringLiteral("Отмена"));
        QCOMPARE(WindowFixture::shownTexts(view),
                 QStringList{QStringLiteral("Переименовать запись")});
        QCOMPARE(view.width(), 370);
    }

    // A refused name keeps the sheet open with the controller's message; the next keystroke
    // removes it.
    void messageStaysUntilTheNextKeystroke() {
        NameEditorView view(QStringLiteral("Новая группа"), QStringLiteral("Название группы"),
                            QStringLiteral("Создать"), [this](const QString &name) {
                                return m_library->model.createGroup(name);
                            });
        QSignalSpy closed(&view, &NameEditorView::closeRequested);
        QVERIFY(WindowFixture::showActive(view));
        // Differs from the stored "Продажи" by a leading space and the case of one letter, and
        // still counts as the same name.
        view.nameField()->insert(QStringLiteral(" продажи"));
        view.buttons()->confirmButton()->click();
        QCOMPARE(closed.size(), 0);
        QCOMPARE(view.error(), QStringLiteral("Группа с таким названием уже есть."));
        QVERIFY(view.errorLabel()->isVisible());
        QCOMPARE(view.errorLabel()->text(), QStringLiteral("Группа с таким названием уже есть."));
        // The refused text stays in the field, leading space included, so the user can correct it.
        QCOMPARE(view.name(), QStringLiteral(" продажи"));

        // The field now holds " продажи 2", which is no longer a duplicate and is stored trimmed
        // as "продажи 2".
        QTest::keyClicks(view.nameField(), QStringLiteral(" 2"));
        QVERIFY(!view.error());
        QVERIFY(!view.errorLabel()->isVisible());
        QTest::keyClick(view.nameField(), Qt::Key_Return);
        CRM_TRY_COMPARE(closed.size(), 1);
        // One original group plus one new one: the refused attempt added nothing.
        QCOMPARE(m_library->model.catalog().groups.size(), 2);
        QCOMPARE(m_library->model.catalog().groups.last().name, QStringLiteral("продажи 2"));
    }

    // A group must not be taken for a duplicate of itself. The initial name also matters to the
    // click, which does nothing on a disabled button.
    void renamingToTheSameNameCloses() {
        NameEditorView view(
            QStringLiteral("Переименовать группу"), QStringLiteral("Название группы"),
            QStringLiteral("Сохранить"),
            [this](const QString &name) { return m_library->model.renameGroup(salesID, name); },
            QStringLiteral("Продажи"));
        QSignalSpy closed(&view, &NameEditorView::closeRequested);
        view.buttons()->confirmButton()->click();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!view.error());
        QCOMPARE(m_library->model.catalog().groups, oneGroup().groups);
    }

    void escapeClosesWithoutSaving() {
        int saves = 0;
        NameEditorView view(QStringLiteral("Новая группа"), QStringLiteral("Название группы"),
                            QStringLiteral("Создать"), [&saves](const QString &) {
                                ++saves;
                                return std::optional<QString>();
                            });
        QSignalSpy closed(&view, &NameEditorView::closeRequested);
        QVERIFY(WindowFixture::showActive(view));
        view.nameField()->insert(QStringLiteral("Маркетинг"));
        // A valid name is already typed, so zero saves shows that Escape discards it, not that
        // saving was blocked.
        QTest::keyClick(view.nameField(), Qt::Key_Escape);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(saves, 0);
    }

private:
    // Callbacks reach the library through this pointer; the views are locals of the tests, so they
    // are gone before init() replaces it.
    std::unique_ptr<WindowFixture::Library> m_library;
};

QTEST_MAIN(NameEditorViewTest)
#include "tst_nameeditorview.moc"
