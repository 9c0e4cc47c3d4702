/*
 * Builds the library's left column: the list of sections and groups above a block of action
 * buttons and the account control, all in one scroll area. The selection travels both ways. A row
 * chosen by the user goes through takeSelection() to the listing, and a section changed elsewhere
 * comes back through showSection(); m_updatingSelection keeps the second path from being taken for
 * the first. Rows are recognised by the kind and group id stored in their item data, and a catalog
 * change rebuilds them all. updateActions() sets which buttons can be used or seen from the state
 * of the library and the CRM session.
 */
#include "LibrarySidebar.h"

#include "controller/LibraryModel.h"
#include "platform/SystemImage.h"
#include "signin/CRMLogin.h"
#include "ui/signin/CRMAccountControl.h"
#include "ui/widgets/FocusedCurrentItem.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

// Section rows carry the section; the header row carries nothing and cannot be chosen.
constexpr int kindRole = Qt::UserRole;
// Set on group rows only; the other rows leave it empty.
constexpr int groupRole = Qt::UserRole + 1;
// Room above the groups' heading, apart from the fixed rows.
constexpr int headingRoom = 14;
// Icons of the sidebar's rows and actions, at the size of the desktops' sidebars.
constexpr int sidebarIconSize = 16;

// A row of the action area. The whole width of the row takes the click and the title sits at
// the leading edge; in a narrow column the title ends in "…" and its tooltip holds it whole.
class SidebarAction : public QPushButton {
public:
    SidebarAction(const QString &title, const QString &icon, const QString &help, QWidget *parent)
        : QPushButton(SystemImage::icon(icon), title, parent)
        , m_help(help) {
        setFlat(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setStyleSheet(QStringLiteral("text-align: left; padding: 2px 0px;"));
        setIconSize(QSize(sidebarIconSize, sidebarIconSize));
        setToolTip(m_help);
    }

    // Lets the column become narrower than the title: room for the icon and about four characters
    // is enough. With a 16 px icon and characters 7 px wide the least width is 16 + 28 = 44 px.
    // The height stays that of an ordinary button.
    QSize minimumSizeHint() const override {
        return QSize(iconSize().width() + fontMetrics().averageCharWidth() * 4,
                     QPushButton::minimumSizeHint().height());
    }

protected:
    // Only the text in the style option is shortened. text() keeps the whole title, which
    // shownText() and the tooltip depend on.
    void paintEvent(QPaintEvent *) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = shownText();
        painter.drawControl(QStyle::CE_PushButton, option);
    }

    // Whether the title is cut depends on the width, so the tooltip is chosen again at every
    // resize: the help text if there is one, otherwise the full title while it is cut, otherwise
    // none.
    void resizeEvent(QResizeEvent *event) override {
        QPushButton::resizeEvent(event);
        const bool elided = shownText() != text();
        setToolTip(!m_help.isEmpty() ? m_help : elided ? text() : QString());
    }

private:
    // Whatever the size hint adds to the bare title is icon, gap and padding, and that is taken
    // from the real width. With a hint of 180 px and a title of 150 px the decoration is 30 px, so
    // a button 120 px wide leaves 90 px and the title is cut.
    QString shownText() const {
        const int decoration = sizeHint().width() - fontMetrics().horizontalAdvance(text());
        return fontMetrics().elidedText(text(), Qt::ElideRight, width() - decoration);
    }

    QString m_help;
};

QPushButton *sidebarAction(const QString &title, const QString &icon, QWidget *parent,
                           const QString &help = QString()) {
    return new SidebarAction(title, icon, help, parent);
}

} // namespace

LibrarySidebar::LibrarySidebar(LibraryModel *model, CRMLogin *login, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_login(login) {
    // On a screen too low for the section list and the actions, the column scrolls, the account
    // control last; whatever takes the keyboard's focus in it is scrolled into view.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sidebarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width and fills its height; scrolling begins only when
    // the content needs more height than there is.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the Tab order; its controls take the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // With `scroll` as the context object the connection ends when the scroll area is destroyed,
    // so the captured pointers are not used after it. `now` is null when the application loses the
    // focus.
    connect(qApp, &QApplication::focusChanged, scroll, [scroll, content](QWidget *, QWidget *now) {
        if (now && content->isAncestorOf(now))
            scroll->ensureWidgetVisible(now, 0, 0);
    });
    m_sections = new QListWidget(content);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);

    m_sections->setObjectName(QStringLiteral("sections"));
    m_sections->setSelectionMode(QAbstractItemView::SingleSelection);
    FocusedCurrentItem::follow(m_sections);
    m_sections->setFrameShape(QFrame::NoFrame);
    // Makes the list emit customContextMenuRequested, which is handled below.
    m_sections->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows keep to the column's width: a long group name ends in "…" (its tooltip holds it all)
    // rather than widening the list into a sideways scroll.
    m_sections->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sections->setTextElideMode(Qt::ElideRight);
    m_sections->setIconSize(QSize(sidebarIconSize, sidebarIconSize));
    // The list alone has a stretch factor, so it takes the spare height and the actions stay at
    // the bottom.
    layout->addWidget(m_sections, 1);

    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *actions = new QVBoxLayout;
    actions->setContentsMargins(16, 14, 16, 14);
    actions->setSpacing(12);
    m_newGroup = sidebarAction(QStringLiteral("Новая группа…"), QStringLiteral("folder.badge.plus"),
                               content, QStringLiteral("Новая группа (Ctrl+Shift+N)"));
    m_openLibrary = sidebarAction(QStringLiteral("Открыть библиотеку…"),
                                  QStringLiteral("folder.badge.gearshape"), content);
    m_settings =
        sidebarAction(QStringLiteral("Настройки хранения"), QStringLiteral("gearshape"), content);
    m_templates =
        sidebarAction(QStringLiteral("Шаблоны анализа…"), QStringLiteral("doc.text"), content);
    m_account = new CRMAccountControl(login, content);
    // The casts give the braced list a single element type. Its order is the order from top to
    // bottom.
    for (QWidget *item : {static_cast<QWidget *>(m_newGroup), static_cast<QWidget *>(m_openLibrary),
                          static_cast<QWidget *>(m_settings), static_cast<QWidget *>(m_templates),
                          static_cast<QWidget *>(m_account)})
        actions->addWidget(item);
    layout->addLayout(actions);

    connect(m_newGroup, &QPushButton::clicked, this,
            [this] { m_model->setSheet(LibrarySheet::addGroup()); });
    connect(m_openLibrary, &QPushButton::clicked, this, [this] { m_model->chooseLibrary(); });
    connect(m_settings, &QPushButton::clicked, this, &LibrarySidebar::storageSettingsRequested);
    connect(m_templates, &QPushButton::clicked, this,
            [this] { m_model->setSheet(LibrarySheet::analysisTemplates()); });

    connect(m_sections, &QListWidget::itemSelectionChanged, this, &LibrarySidebar::takeSelection);
    connect(m_sections, &QListWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The position is in the viewport's coordinates, which is why the viewport, not the list,
        // maps it to the screen below.
        const QModelIndex index = m_sections->indexAt(pos);
        if (!index.isValid())
            return;
        // No menu comes back for the fixed rows and the heading. popup() returns at once, so the
        // menu has to delete itself when it closes.
        if (QMenu *menu = contextMenuForRow(index.row(), this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_sections->viewport()->mapToGlobal(pos));
        }
    });

    connect(m_model, &LibraryModel::catalogChanged, this, &LibrarySidebar::rebuildSections);
    connect(m_model->listing(), &LibraryListing::sectionChanged, this,
            &LibrarySidebar::showSection);
    connect(m_model, &LibraryModel::storeChanged, this, &LibrarySidebar::updateActions);
    connect(m_model, &LibraryModel::isOpeningLibraryChanged, this, &LibrarySidebar::updateActions);
    connect(m_model, &LibraryModel::guardsChanged, this, &LibrarySidebar::updateActions);
    connect(m_login, &CRMLogin::sessionChanged, this, &LibrarySidebar::updateActions);

    // The signals report later changes only; these two calls set up the first state.
    rebuildSections();
    updateActions();
}

// Looks the group up in the catalog by the id stored in the row, so the menu works with the
// group's current data. Returns null for a row out of range, for a row that is not a group, and
// for a group that the catalog no longer holds. The menu belongs to `parent`, and showing it is
// left to the caller.
QMenu *LibrarySidebar::contextMenuForRow(int row, QWidget *parent) {
    QListWidgetItem *item = m_sections->item(row);
    if (!item || item->data(kindRole).toInt() != int(LibrarySection::Kind::group))
        return nullptr;
    const QUuid id = item->data(groupRole).toUuid();
    std::optional<MeetingGroup> group;
    for (const MeetingGroup &candidate : m_model->catalog().groups)
        if (candidate.id == id)
            group = candidate;
    if (!group)
        return nullptr;
    auto *menu = new QMenu(parent);
    // Each action holds its own copy of the group, since it is triggered after this method has
    // returned and the catalog may have changed by then.
    connect(menu->addAction(QStringLiteral("Переименовать…")), &QAction::triggered, this,
            [this, group = *group] { m_model->setSheet(LibrarySheet::renameGroup(group)); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Удалить группу…")), &QAction::triggered, this,
            [this, group = *group] { emit groupDeletionRequested(group); });
    return menu;
}

void LibrarySidebar::rebuildSections() {
    // Clearing the list drops its selection, which the list reports just like a choice by the
    // user. Without the flag takeSelection() would then reset the listing's section to none.
    m_updatingSelection = true;
    m_sections->clear();
    auto addRow = [this](const QString &text, const QString &icon, LibrarySection section) {
        // An item built with the list as its parent appends itself, so the order of the calls is
        // the order of the rows.
        auto *item = new QListWidgetItem(SystemImage::icon(icon), text, m_sections);
        item->setData(kindRole, int(section.kind()));
        if (section.groupID())
            item->setData(groupRole, *section.groupID());
        return item;
    };
    addRow(QStringLiteral("Все встречи"), QStringLiteral("tray.full"), LibrarySection::all());
    addRow(QStringLiteral("Без группы"), QStringLiteral("tray"), LibrarySection::ungrouped());
    // The heading of the groups: set apart from the rows above by room of its own, in a dimmed
    // but readable colour (a row that cannot be chosen would otherwise be greyed out).
    auto *header = new QListWidgetItem(QStringLiteral("Группы"), m_sections);
    // An unset role would read back as 0, a number that a section kind may have, so the heading
    // gets -1.
    header->setData(kindRole, -1);
    header->setFlags(Qt::NoItemFlags);
    QFont font = m_sections->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    header->setFont(font);
    const QPalette colors = m_sections->palette();
    QColor dimmed = colors.color(QPalette::Active, QPalette::Text);
    const QColor base = colors.color(QPalette::Active, QPalette::Base);
    // Mixes 72% of the text colour with 28% of the background, so it suits light and dark palettes
    // alike: black on white gives a grey of 0.28, white on black one of 0.72.
    dimmed.setRgbF(0.72 * dimmed.redF() + 0.28 * base.redF(),
                   0.72 * dimmed.greenF() + 0.28 * base.greenF(),
                   0.72 * dimmed.blueF() + 0.28 * base.blueF());
    header->setForeground(dimmed);
    header->setTextAlignment(Qt::AlignLeading | Qt::AlignBottom);
    // With the text aligned to the bottom, the extra height becomes space above it: a font 16 px
    // high gives a row of 16 + 14 + 4 = 34 px. The width of 0 asks for no room of its own.
    header->setSizeHint(QSize(0, QFontMetrics(font).height() + headingRoom + 4));
    for (const MeetingGroup &group : m_model->sortedGroups())
        addRow(group.name, QStringLiteral("folder"), LibrarySection::group(group.id))
            ->setToolTip(group.name);
    m_updatingSelection = false;
    // The new rows start unselected, so the selection is taken again from the listing, which the
    // rebuild did not touch.
    showSection();
}

// Makes the list show the listing's section and writes nothing back. If there is no section, or
// its group has no row, no row stays selected and the listing keeps what it has.
void LibrarySidebar::showSection() {
    m_updatingSelection = true;
    const std::optional<LibrarySection> section = m_model->listing()->section();
    QListWidgetItem *match = nullptr;
    for (int row = 0; section && row < m_sections->count(); ++row) {
        QListWidgetItem *item = m_sections->item(row);
        // Group rows share one kind, so for them the id has to match as well.
        if (item->data(kindRole).toInt() == int(section->kind()) &&
            (section->kind() != LibrarySection::Kind::group ||
             item->data(groupRole).toUuid() == section->groupID()))
            match = item;
    }
    m_sections->clearSelection();
    if (match) {
        // Selecting marks the row; making it the current item also moves the keyboard's position
        // there, so the arrow keys go on from it.
        match->setSelected(true);
        m_sections->setCurrentItem(match);
    }
    m_updatingSelection = false;
}

// Passes the user's choice to the listing. It runs for every selection change, including those
// made by rebuildSections() and showSection(), which the flag filters out.
void LibrarySidebar::takeSelection() {
    if (m_updatingSelection)
        return;
    const QList<QListWidgetItem *> selected = m_sections->selectedItems();
    // The list can be left without a selected row; the listing then has no section at all, which
    // is different from the section of all meetings.
    if (selected.isEmpty()) {
        m_model->listing()->setSection(std::nullopt);
        return;
    }
    const QListWidgetItem *item = selected.first();
    // The heading's -1 does not get here, because a row without item flags cannot be selected.
    switch (LibrarySection::Kind(item->data(kindRole).toInt())) {
    case LibrarySection::Kind::all:
        m_model->listing()->setSection(LibrarySection::all());
        break;
    case LibrarySection::Kind::ungrouped:
        m_model->listing()->setSection(LibrarySection::ungrouped());
        break;
    case LibrarySection::Kind::group:
        m_model->listing()->setSection(LibrarySection::group(item->data(groupRole).toUuid()));
        break;
    }
}

// Called for changes of the store, the opening state, the guards and the session, and works
// everything out anew each time, so the order of those signals does not matter.
void LibrarySidebar::updateActions() {
    m_newGroup->setEnabled(m_model->store().has_value() && !m_model->isOpeningLibrary());
    m_openLibrary->setEnabled(m_model->canReload());
    const auto session = m_login->session();
    // Hidden, not greyed out, for anyone but an administrator, and also while nobody is signed in.
    m_templates->setVisible(session && session->account.role == CRMAccount::Role::administrator);
}
