/*
 * Checks the menu items that move a meeting between groups: which are offered, which one is marked
 * as current, and what choosing one does. Each data row shows a single meeting in a fresh library.
 * The first test turns the actions into one line of text, with the current item in brackets, and
 * compares it with the expected line. The second triggers an item and follows the new group from
 * the model to the stored library.
 */
#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "controller/WriteQueue.h"
#include "ui/widgets/GroupMoveOptions.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

using namespace ControllerFixture;

// Test data columns travel inside QVariant, which needs the optional id to be a declared meta
// type.
Q_DECLARE_METATYPE(std::optional<QUuid>)

namespace {

const QUuid group10 = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid group2 = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid clients = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

// The groups are deliberately out of order here. The items are expected as 2, 10, Клиенты, so
// numbers in names count as numbers; comparing characters would put 10 before 2.
LibraryCatalog groups() {
    LibraryCatalog catalog;
    catalog.groups = {{group10, QStringLiteral("Группа 10")},
                      {clients, QStringLiteral("Клиенты")},
                      {group2, QStringLiteral("Группа 2")}};
    return catalog;
}

struct Item {
    QString title;
    bool current;
};

// Returns an empty list as soon as one action breaks the rule below. Its description is then an
// empty string, which matches no expected row, so the test fails.
QList<Item> items(const QList<QAction *> &actions) {
    QList<Item> result;
    for (const QAction *action : actions) {
        // The current item is checked and disabled; every other one is a plain enabled item.
        if (action->isChecked() == action->isEnabled())
            return {};
        result << Item{action->text(), action->isChecked()};
    }
    return result;
}

QString describe(const QList<Item> &list) {
    QStringList parts;
    for (const Item &item : list)
        parts << (item.current ? QStringLiteral("[") + item.title + QStringLiteral("]")
                               : item.title);
    return parts.join(QStringLiteral(", "));
}

} // namespace

class GroupMoveOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Runs before each data row too, so a move made by one row can't reach the next.
    void init() { m_library.reset(new WindowFixture::Library); }

    void itemsFollowTheMeetingsGroup_data() {
        QTest::addColumn<bool>("withGroups");
        QTest::addColumn<std::optional<QUuid>>("group");
        QTest::addColumn<QString>("items");
        QTest::newRow("no groups at all")
            << false << std::optional<QUuid>() << QStringLiteral("[Без группы]");
        QTest::newRow("without a group")
            << true << std::optional<QUuid>()
            << QStringLiteral("[Без группы], Группа 2, Группа 10, Клиенты");
        QTest::newRow("in a group") << true << std::optional<QUuid>(group10)
                                    << QStringLiteral("Без группы, Группа 2, [Группа 10], Клиенты");
        // A random id matches no group. Nothing is bracketed then, not even the item for no group,
        // because the meeting still carries an id.
        QTest::newRow("in a group that is gone")
            << true << std::optional<QUuid>(QUuid::createUuid())
            << QStringLiteral("Без группы, Группа 2, Группа 10, Клиенты");
    }

    void itemsFollowTheMeetingsGroup() {
        QFETCH(bool, withGroups);
        QFETCH(std::optional<QUuid>, group);
        QFETCH(QString, items);
        const LibraryCatalog catalog = withGroups ? groups() : LibraryCatalog();
        const Meeting meeting = ControllerFixture::meeting(QStringLiteral("Встреча"),
                                                           QDateTime::currentDateTime(), group);
        QVERIFY(show(m_library->model, m_library->root, catalog, {meeting}));
        QObject owner;
        // The leading :: is needed because the fetched column named items hides the function. The
        // actions belong to owner, which outlives the comparison.
        QCOMPARE(describe(::items(GroupMoveOptions(&m_library->model, meeting).actions(&owner))),
                 items);
    }

    // Choosing an item moves the meeting through the controller, which saves it.
    void choosingMoves_data() {
        QTest::addColumn<std::optional<QUuid>>("from");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<std::optional<QUuid>>("to");
        QTest::newRow("into a group")
            << std::optional<QUuid>() << QStringLiteral("Клиенты") << std::optional<QUuid>(clients);
        QTest::newRow("out of every group")
            << std::optional<QUuid>(group2) << QStringLiteral("Без группы")
            << std::optional<QUuid>();
    }

    void choosingMoves() {
        QFETCH(std::optional<QUuid>, from);
        QFETCH(QString, choice);
        QFETCH(std::optional<QUuid>, to);
        const Meeting meeting = ControllerFixture::meeting(QStringLiteral("Встреча"),
                                                           QDateTime::currentDateTime(), from);
        QVERIFY(show(m_library->model, m_library->root, groups(), {meeting}));
        QMenu menu;
        // The options object is a temporary that dies at the end of the statement, so the menu's
        // actions have to work without it.
        GroupMoveOptions(&m_library->model, meeting).fill(&menu);
        GroupMoveOptions(&m_library->model, meeting).fill(&menu); // refilling replaces the items
        // Three groups and the item for no group. If the second fill added to the first, there
        // would be more than four.
        QCOMPARE(menu.actions().size(), 4);
        for (QAction *action : menu.actions())
            if (action->text() == choice)
                action->trigger();
        CRM_TRY_COMPARE(m_library->model.listing()->meetings().first().groupID, to);
        // Shown at once, stored once its write ends.
        CRM_TRY_VERIFY(!m_library->model.writes()->isBusy());
        // A separate store reads the folder again, so this sees what was written and not what the
        // model remembers.
        QCOMPARE(LibraryStore(m_library->root).load(false).meetings.first().groupID, to);
        QVERIFY(!m_library->model.error());
    }

private:
    std::unique_ptr<WindowFixture::Library> m_library;
};

QTEST_MAIN(GroupMoveOptionsTest)
#include "tst_groupmoveoptions.moc"
