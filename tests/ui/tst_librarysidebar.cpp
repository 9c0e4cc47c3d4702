/*
 * Drives the library sidebar with clicks and keys, and checks it against the model and the sign-in
 * state it shows. Each test starts from an empty library in a temporary folder and a sidebar built
 * on the model and a fake login. Changes are then made from either side: the model's groups,
 * section or session change and the rows and buttons must follow, or the user acts and the model's
 * section or sheet must change. The sidebar points into the model and the login, so it is built
 * after them and torn down before them.
 */
#include "Answered.h"
#include "LibraryStates.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "signin/CRMLogin.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/signin/CRMAccountControl.h"

#include <QAbstractItemModelTester>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using ControllerFixture::Busy;

// The login, its provider and the clock come from the private base; makeLogin() and dropLogin()
// bracket each test.
class TestLibrarySidebar : public QObject, private WindowFixture::FakeSignIn {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void init();
    void cleanup();

    void sectionRowsFollowGroups();
    void selectionIsTheModelsSection();
    void actionsFollowTheModel_data();
    void actionsFollowTheModel();
    void templatesOnlyForAdministrators_data();
    void templatesOnlyForAdministrators();
    void groupMenu();
    void actionRowTakesClicksOverItsWidth();
    void lowColumnScrollsToWhatTakesTheFocus();

private:
    QPushButton *button(const QString &text) const;
    QStringList rowTexts() const;
    int rowOf(const QString &text) const;
    MeetingGroup addGroup(const QString &name);
    // The sidebar of a controller that is never given a library.
    void showWithoutLibrary();
    void showSidebar();

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<LibrarySidebar> m_sidebar;
    // Owned by the sidebar. It is valid from showSidebar() until m_sidebar is reset, and is looked
    // up again for each new sidebar.
    QListWidget *m_sections = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_sectionsTester;
    // The model's access callback reads this at each call, so changing it takes effect on a model
    // that already exists.
    bool m_access = true;
};

void TestLibrarySidebar::init() {
    // Set again for each data row, whatever the row before left in it.
    m_access = true;
    m_folder = std::make_unique<TempFolder>();
    makeLogin();
    m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
    QVERIFY(ControllerFixture::show(*m_model, m_folder->path(), LibraryCatalog(), {}));
    // Chosen before the sidebar exists, so the sidebar has to pick up its first selection from the
    // model.
    m_model->listing()->setSection(LibrarySection::all());
    showSidebar();
}

// Replaces the model that init() opened. The tester and the sidebar go first, because assigning
// the new model destroys the old one that they still use. The login stays.
void TestLibrarySidebar::showWithoutLibrary() {
    m_sectionsTester.reset();
    m_sidebar.reset();
    m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
    showSidebar();
}

// Needs m_model and m_login to be set. Used by init() and again after the model is replaced.
void TestLibrarySidebar::showSidebar() {
    m_sidebar = std::make_unique<LibrarySidebar>(m_model.get(), m_login.get());
    QVERIFY(WindowFixture::showAt(*m_sidebar, QSize(220, 500)));
    m_sections = m_sidebar->findChild<QListWidget *>(QStringLiteral("sections"));
    QVERIFY(m_sections);
    // Qt's own tester checks every change of the section rows against the rules of item models.
    m_sectionsTester = std::make_unique<QAbstractItemModelTester>(
        m_sections->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestLibrarySidebar::cleanup() {
    // Before the list, whose model empties itself while it is being destroyed.
    m_sectionsTester.reset();
    // The sidebar holds plain pointers to the model and the login, so both have to outlive it.
    m_sidebar.reset();
    m_model.reset();
    dropLogin();
}

// Finds a button by its exact text, or returns null. Hidden buttons are found too, which the test
// of the templates item relies on.
QPushButton *TestLibrarySidebar::button(const QString &text) const {
    for (QPushButton *candidate : m_sidebar->findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// The header row is included, so a position in this list is also a row of the widget.
QStringList TestLibrarySidebar::rowTexts() const {
    QStringList texts;
    for (int row = 0; row < m_sections->count(); ++row)
        texts << m_sections->item(row)->text();
    return texts;
}

// Gives -1 when no row has the text, which is how a test sees that a group has left.
int TestLibrarySidebar::rowOf(const QString &text) const {
    return int(rowTexts().indexOf(text));
}

// Stores a copy of the catalog with one more group and returns that group, so that tests can use
// its new id.
MeetingGroup TestLibrarySidebar::addGroup(const QString &name) {
    MeetingGroup group;
    group.id = QUuid::createUuid();
    group.name = name;
    LibraryCatalog catalog = m_model->catalog();
    catalog.groups << group;
    // QVERIFY returns without a value when it fails, which a function returning a group can't do,
    // so it runs inside a lambda. A failure is recorded, but the group is still returned.
    [&] { QVERIFY(LibraryStates::storeCatalog(*m_model, catalog)); }();
    return group;
}

void TestLibrarySidebar::sectionRowsFollowGroups() {
    // These three rows stand even without groups, so groups begin at row 3.
    QCOMPARE(rowTexts(), QStringList({"Все встречи", "Без группы", "Группы"}));
    addGroup(QStringLiteral("Проект 10"));
    const MeetingGroup second = addGroup(QStringLiteral("Проект 2"));
    // Names shown as written, never read as markup or keys.
    addGroup(QStringLiteral("<b>Клиенты</b>"));
    // Sorted, not in the order added: the name starting with < comes before the letters, and 2
    // comes before 10.
    QCOMPARE(rowTexts(), QStringList({"Все встречи", "Без группы", "Группы", "<b>Клиенты</b>",
                                      "Проект 2", "Проект 10"}));

    // A selected group stays selected when a rename moves its row.
    m_model->listing()->setSection(LibrarySection::group(second.id));
    QVERIFY(answered(m_model->renameGroup(second.id, QStringLiteral("Архив"))) == std::nullopt);
    // Архив sorts after the name starting with < and before Проект 10, which makes it row 4.
    QCOMPARE(rowTexts().at(4), QStringLiteral("Архив"));
    QCOMPARE(m_sections->selectedItems().size(), 1);
    QCOMPARE(m_sections->selectedItems().first()->text(), QStringLiteral("Архив"));
    QVERIFY(m_model->listing()->section() == LibrarySection::group(second.id));

    // A deleted group leaves, and the groups that another program wrote come in on a refresh.
    m_model->deleteGroup(second.id);
    // The deletion isn't awaited, so the row may leave a little later.
    CRM_TRY_COMPARE(rowOf(QStringLiteral("Архив")), -1);
    // Written straight to the library's file, past the model, which learns of the new group only
    // by reloading.
    LibraryCatalog outside = m_model->catalog();
    outside.groups.append({QUuid::createUuid(), QStringLiteral("С диска")});
    QVERIFY(ControllerFixture::writeFile(m_folder->filePath(QStringLiteral("library.json")),
                                         outside.encoded()));
    m_model->reload();
    // Reloading runs on after the call returns; the rows are read once it is done.
    QVERIFY(ControllerFixture::waitForOpening(*m_model));
    QCOMPARE(rowTexts(), QStringList({"Все встречи", "Без группы", "Группы", "<b>Клиенты</b>",
                                      "Проект 10", "С диска"}));
}

void TestLibrarySidebar::selectionIsTheModelsSection() {
    const MeetingGroup group = addGroup(QStringLiteral("Продажи"));
    QCOMPARE(m_sections->selectedItems().first()->text(), QStringLiteral("Все встречи"));

    // An item view takes its mouse events through the viewport, and visualItemRect() gives
    // positions in that same viewport.
    QTest::mouseClick(m_sections->viewport(), Qt::LeftButton, {},
                      m_sections->visualItemRect(m_sections->item(rowOf("Без группы"))).center());
    QVERIFY(m_model->listing()->section() == LibrarySection::ungrouped());
    QTest::mouseClick(m_sections->viewport(), Qt::LeftButton, {},
                      m_sections->visualItemRect(m_sections->item(rowOf("Продажи"))).center());
    QVERIFY(m_model->listing()->section() == LibrarySection::group(group.id));
    // The header row cannot be chosen.
    QTest::mouseClick(m_sections->viewport(), Qt::LeftButton, {},
                      m_sections->visualItemRect(m_sections->item(rowOf("Группы"))).center());
    // Still the group chosen before: a click on the header neither moves nor clears the section.
    QVERIFY(m_model->listing()->section() == LibrarySection::group(group.id));

    // The model moves the section itself (a revealed meeting, a deleted group).
    m_model->listing()->setSection(LibrarySection::all());
    QCOMPARE(m_sections->selectedItems().size(), 1);
    QCOMPARE(m_sections->selectedItems().first()->text(), QStringLiteral("Все встречи"));
    // No section at all is a state of its own, different from all meetings, and leaves no row
    // selected.
    m_model->listing()->setSection(std::nullopt);
    QVERIFY(m_sections->selectedItems().isEmpty());
}

void TestLibrarySidebar::actionsFollowTheModel_data() {
    QTest::addColumn<Busy>("busy");
    QTest::addColumn<bool>("newGroup");
    QTest::addColumn<bool>("openLibrary");

    // A new group needs an open library, so it is off without one and while one is opening.
    // Opening another library is off while something is under way: an opening, a recording or a
    // job.
    QTest::newRow("idle") << Busy::none << true << true;
    QTest::newRow("no library") << Busy::noLibrary << false << true;
    QTest::newRow("opening") << Busy::opening << false << false;
    QTest::newRow("recording") << Busy::recording << true << false;
    QTest::newRow("job") << Busy::progress << true << false;
}

void TestLibrarySidebar::actionsFollowTheModel() {
    QFETCH(Busy, busy);
    QFETCH(bool, newGroup);
    QFETCH(bool, openLibrary);

    // The sidebar from init() already has a library, so this case needs a new model before the
    // state is made.
    if (busy == Busy::noLibrary)
        showWithoutLibrary();
    if (busy == Busy::recording) // into a group
        addGroup(QStringLiteral("Клиенты"));
    // Kept in a variable to the end of the test, so that the clicks below happen in the same
    // state.
    const auto state = ControllerFixture::makeBusy(*m_model, busy, m_access);
    QVERIFY(state);
    QCOMPARE(button(QStringLiteral("Новая группа…"))->isEnabled(), newGroup);
    QCOMPARE(button(QStringLiteral("Открыть библиотеку…"))->isEnabled(), openLibrary);
    // The storage settings stay available in every one of these states.
    QVERIFY(button(QStringLiteral("Настройки хранения"))->isEnabled());
    QCOMPARE(button(QStringLiteral("Новая группа…"))->toolTip(),
             QStringLiteral("Новая группа (Ctrl+Shift+N)"));

    // Where the button is disabled there is nothing to click; its state was compared above.
    if (newGroup) {
        QTest::mouseClick(button(QStringLiteral("Новая группа…")), Qt::LeftButton);
        QVERIFY(m_model->sheet() && m_model->sheet()->kind() == LibrarySheet::Kind::addGroup);
    }
    // Unlike a new group, the settings are asked for with a signal and not through the model's
    // sheet.
    QSignalSpy settings(m_sidebar.get(), &LibrarySidebar::storageSettingsRequested);
    QTest::mouseClick(button(QStringLiteral("Настройки хранения")), Qt::LeftButton);
    QCOMPARE(settings.count(), 1);
}

void TestLibrarySidebar::templatesOnlyForAdministrators_data() {
    QTest::addColumn<QStringList>("groups"); // empty: no session
    QTest::addColumn<bool>("shown");

    QTest::newRow("signed out") << QStringList() << false;
    QTest::newRow("employee") << QStringList{"corvane_crm_employee"} << false;
    QTest::newRow("administrator") << QStringList{"corvane_crm_admin"} << true;
}

void TestLibrarySidebar::templatesOnlyForAdministrators() {
    QFETCH(QStringList, groups);
    QFETCH(bool, shown);

    // Without groups the test never signs in. Otherwise the provider's latest request is the one
    // signIn() just made; it is answered with a session of these groups and then delivered to the
    // login.
    if (!groups.isEmpty()) {
        m_login->signIn();
        m_provider->signIns.back()->succeed(makeSession(m_clock->now(), 100, 20, "a", groups));
        deliver();
    }
    QPushButton *templates = button(QStringLiteral("Шаблоны анализа…"));
    // The button exists in every case and is just hidden, so its visibility within the sidebar is
    // compared, not its presence.
    QCOMPARE(templates->isVisibleTo(m_sidebar.get()), shown);
    if (shown) {
        QTest::mouseClick(templates, Qt::LeftButton);
        QVERIFY(m_model->sheet() &&
                m_model->sheet()->kind() == LibrarySheet::Kind::analysisTemplates);
        // The item leaves with the session.
        m_login->clear();
        QVERIFY(!templates->isVisibleTo(m_sidebar.get()));
    }
}

void TestLibrarySidebar::groupMenu() {
    const MeetingGroup group = addGroup(QStringLiteral("Продажи"));
    // The two fixed sections and the header have no menu. Null is the expected answer, not an
    // empty menu.
    QVERIFY(!m_sidebar->contextMenuForRow(rowOf("Все встречи"), m_sidebar.get()));
    QVERIFY(!m_sidebar->contextMenuForRow(rowOf("Без группы"), m_sidebar.get()));
    QVERIFY(!m_sidebar->contextMenuForRow(rowOf("Группы"), m_sidebar.get()));

    // Asked for without a parent, so the test's pointer is the only owner of the menu.
    std::unique_ptr<QMenu> menu(m_sidebar->contextMenuForRow(rowOf("Продажи"), nullptr));
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    // The separator counts as an action, which puts deletion at index 2.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Переименовать…"));
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(actions.at(2)->text(), QStringLiteral("Удалить группу…"));

    actions.at(0)->trigger();
    QVERIFY(m_model->sheet() && m_model->sheet()->kind() == LibrarySheet::Kind::renameGroup);
    // The sheet carries the group of the clicked row, not the selected section.
    QCOMPARE(m_model->sheet()->group()->id, group.id);

    QSignalSpy deletion(m_sidebar.get(), &LibrarySidebar::groupDeletionRequested);
    actions.at(2)->trigger();
    QCOMPARE(deletion.count(), 1);
    // The signal's first argument is the whole group, so the window can ask about it by name.
    QCOMPARE(deletion.first().first().value<MeetingGroup>().id, group.id);
    // Asking is the window's: nothing is deleted yet.
    QCOMPARE(m_model->catalog().groups.size(), 1);
}

void TestLibrarySidebar::actionRowTakesClicksOverItsWidth() {
    QPushButton *newGroup = button(QStringLiteral("Новая группа…"));
    // The button has to be clearly wider than its text. Otherwise the click below, 4 pixels from
    // the right edge, could land on the label and prove nothing.
    QVERIFY(newGroup->width() > newGroup->fontMetrics().horizontalAdvance(newGroup->text()) + 40);
    QTest::mouseClick(newGroup, Qt::LeftButton, {},
                      QPoint(newGroup->width() - 4, newGroup->height() / 2));
    QVERIFY(m_model->sheet() && m_model->sheet()->kind() == LibrarySheet::Kind::addGroup);
}

// In a column lower than the section list and the actions (a small screen), the column
// scrolls: each action that takes the focus from the keyboard comes into view, the account
// control last, and opens from the keyboard.
void TestLibrarySidebar::lowColumnScrollsToWhatTakesTheFocus() {
    m_login->signIn();
    // Both groups are given so that the templates button is shown and takes part in the Tab order.
    m_provider->signIns.back()->succeed(
        makeSession(m_clock->now(), 100, 20, "a", {"corvane_crm_employee", "corvane_crm_admin"}));
    deliver();
    // With the three fixed rows this makes 13 rows, far too many for a column 180 pixels high.
    for (int index = 0; index < 10; ++index)
        addGroup(QStringLiteral("Группа %1").arg(index + 1));
    m_sidebar->resize(200, 180);
    QVERIFY(WindowFixture::showActive(*m_sidebar));
    // The window system may apply the size later, and what is in view depends on it.
    CRM_TRY_COMPARE(m_sidebar->height(), 180);
    auto *account = m_sidebar->findChild<CRMAccountControl *>();
    QVERIFY(account);
    QPushButton *accountButton = account->findChild<QPushButton *>();
    QVERIFY(accountButton && accountButton->isVisibleTo(m_sidebar.get()));
    // Cuts the control's rectangle by each widget around it, up to the sidebar, and asks whether
    // anything was lost. A control 30 pixels high with 10 of them below the scroll area's edge
    // keeps 20, so it is not in view. The control must lie inside the sidebar, since that is where
    // the loop ends.
    const auto inView = [this](QWidget *control) {
        QRect shown(control->mapTo(m_sidebar.get(), QPoint()), control->size());
        for (QWidget *holder = control->parentWidget(); holder != m_sidebar.get();
             holder = holder->parentWidget())
            shown &= QRect(holder->mapTo(m_sidebar.get(), QPoint()), holder->size());
        return shown.size() == control->size();
    };
    // The account button has to start out of view, or reaching it would not show that the column
    // scrolled.
    QVERIFY(!inView(accountButton));

    m_sections->setFocus(Qt::TabFocusReason);
    QList<QWidget *> reached;
    // Ten presses at most, so a focus chain that never gets to the account button fails the
    // comparison below instead of looping forever.
    for (int press = 0; press < 10 && QApplication::focusWidget() != accountButton; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // Checked after each press, so a button that takes the focus while still cut off fails at
        // once. The section list is exempt from having to fit.
        if (focus != m_sections)
            QVERIFY2(inView(focus), qPrintable(focus->property("text").toString()));
        reached << focus;
    }
    QCOMPARE(QApplication::focusWidget(), accountButton);
    // The templates button was passed on the way to the account button, not skipped.
    QVERIFY(reached.contains(button(QStringLiteral("Шаблоны анализа…"))));
    // Space presses the focused button, so the account opens without the mouse.
    QTest::keyClick(accountButton, Qt::Key_Space);
    CRM_TRY_VERIFY(account->showAccount());
    account->setShowAccount(false);

    // Back to the top with the keyboard: the section list is in view again.
    m_sections->setFocus(Qt::BacktabFocusReason);
    // While the column is scrolled down, the top of the list lies above the sidebar and its y is
    // negative. Zero or more means that the column has scrolled back.
    CRM_TRY_VERIFY(m_sections->mapTo(m_sidebar.get(), QPoint()).y() >= 0);
}

QTEST_MAIN(TestLibrarySidebar)
#include "tst_librarysidebar.moc"
