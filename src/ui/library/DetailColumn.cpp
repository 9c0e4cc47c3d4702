/*
 * Shows one thing at a time in the window's right column: a spinner, an empty state with buttons,
 * or a meeting page. Change signals from the model and its listing end in scheduleUpdate(), which
 * queues one update(). That method tests the states in a fixed order (library opening, no store,
 * nothing selected, import draft, saved meeting), and the first that holds decides the content.
 * replace() then swaps the widget and records its kind in m_shown, from which a later update() can
 * tell that the column may stay as it is. Meeting pages come from the factory handed to
 * setPageFactory().
 */
#include "DetailColumn.h"

#include "ui/widgets/Accent.h"
#include "ui/widgets/BusyIndicator.h"

#include "platform/SystemImage.h"

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void makeProminent(QPushButton *button) {
    Accent::makeProminent(button);
    button->setDefault(true);
}

} // namespace

DetailColumn::DetailColumn(LibraryModel *model, CRMLogin *login, MeetingAnalysis *analysis,
                           QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_login(login)
    , m_analysis(analysis)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A braced list in a loop needs one element type, so only signals of the same signature can
    // stand together here.
    for (auto signal : {&LibraryModel::isOpeningLibraryChanged, &LibraryModel::storeChanged,
                        &LibraryModel::selectionChanged, &LibraryModel::guardsChanged})
        connect(m_model, signal, this, &DetailColumn::scheduleUpdate);
    for (auto signal : {&LibraryListing::meetingsChanged, &LibraryListing::importDraftsChanged,
                        &LibraryListing::sectionChanged, &LibraryListing::periodChanged,
                        &LibraryListing::startDateChanged, &LibraryListing::endDateChanged})
        connect(m_model->listing(), signal, this, &DetailColumn::scheduleUpdate);
    // Run directly, so the column has content before the constructor ends. No factory is set yet:
    // a meeting selected by now gets a blank widget until setPageFactory() replaces it.
    update();
}

// Folds a burst of signals into one rebuild: if the selection, the period and the guards change in
// the same turn, the first signal queues update() and the other two return at the flag.
void DetailColumn::scheduleUpdate() {
    if (m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(this, &DetailColumn::update, Qt::QueuedConnection);
}

void DetailColumn::setPageFactory(PageFactory factory) {
    m_pageFactory = std::move(factory);
    // A page built without the factory is replaced by one built with it.
    m_shown = Shown::none;
    update();
}

void DetailColumn::replace(QWidget *content, Shown shown) {
    // Asked before the old content hides: hiding would pass the focus to whatever control
    // comes next, and a window without an active focus would give it to its first one.
    const QWidget *focused = window()->focusWidget();
    // isAncestorOf() is false for the widget itself, so this speaks only for focus held by a
    // control inside the old content.
    if (m_content && focused && m_content->isAncestorOf(focused))
        emit focusReleased();
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Gone from view now; deleted once the event that is being handled has returned.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_page = nullptr;
    m_shown = shown;
    // The layout makes the column the parent of the content, which callers build without one; from
    // here on the column owns it.
    m_layout->addWidget(content);
    content->show();
}

// Returns a box without a parent, meant to be passed on to replace(). Its row of buttons starts
// empty and is filled through addButton().
QWidget *DetailColumn::emptyState(const QString &icon, const QString &title,
                                  const std::optional<QString> &description) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    auto *image = new QLabel(box);
    image->setObjectName(QStringLiteral("emptyIcon"));
    image->setPixmap(SystemImage::icon(icon).pixmap(40, 40));
    // The symbol's name, for assistive tools and tests.
    image->setProperty("symbol", icon);
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    auto *heading = new QLabel(title, box);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    // Titles and failure messages come from data, so characters that look like markup must show as
    // they are.
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    layout->addWidget(heading);
    if (description) {
        auto *text = new QLabel(*description, box);
        text->setObjectName(QStringLiteral("emptyDescription"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(text);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("emptyActions"));
    // Two stretches with nothing between them yet: addButton() inserts before the second, which
    // keeps the buttons centred as a group.
    buttons->addStretch(1);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    return box;
}

namespace {

// Finds the row by its object name, so the name must match the one set in emptyState(). The first
// button sees a count of 2 and goes in at index 1, the next sees 3 and goes in at 2, so buttons
// stand in the order they are added.
QPushButton *addButton(QWidget *emptyState, const QString &title) {
    auto *buttons = emptyState->findChild<QHBoxLayout *>(QStringLiteral("emptyActions"));
    auto *button = new QPushButton(title, emptyState);
    buttons->insertWidget(buttons->count() - 1, button);
    return button;
}

} // namespace

void DetailColumn::update() {
    // Cleared before anything else, so that a change signalled while this method runs queues
    // another update instead of being lost.
    m_updatePending = false;
    if (m_model->isOpeningLibrary()) {
        // Keeps the running spinner; a rebuild on every signal would start it afresh.
        if (m_shown == Shown::opening)
            return;
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->addStretch(1);
        layout->addWidget(new BusyIndicator(32, box), 0, Qt::AlignCenter);
        auto *text = new QLabel(QStringLiteral("Открываю библиотеку…"), box);
        text->setObjectName(QStringLiteral("openingText"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        layout->addStretch(1);
        replace(box, Shown::opening);
        return;
    }
    if (!m_model->store()) {
        if (m_shown == Shown::unavailable)
            return;
        // The buttons only call the model. The column changes when the model's signals come back,
        // not in the click itself.
        QWidget *box = emptyState(QStringLiteral("externaldrive.badge.exclamationmark"),
                                  QStringLiteral("Библиотека недоступна"), std::nullopt);
        connect(addButton(box, QStringLiteral("Открыть библиотеку…")), &QPushButton::clicked, this,
                [this] { m_model->chooseLibrary(); });
        connect(addButton(box, QStringLiteral("Библиотека в «Документах»")), &QPushButton::clicked,
                this, [this] { m_model->openDefaultLibrary(); });
        connect(addButton(box, QStringLiteral("Открыть снова")), &QPushButton::clicked, this,
                [this] { m_model->reload(); });
        replace(box, Shown::unavailable);
        return;
    }

    // A selected id for which visibleEntry() finds nothing is treated like no selection and leads
    // to the prompts below.
    std::optional<MeetingEntry> selected;
    if (const auto selection = m_model->selection())
        selected = m_model->visibleEntry(*selection);

    if (!selected) {
        const LibraryListing *listing = m_model->listing();
        // An import draft counts as content: with one draft and no meetings the column asks the
        // user to choose, not to add a first recording.
        if (listing->meetings().isEmpty() && listing->importDrafts().isEmpty()) {
            // Rebuilt every time: the button follows canImport.
            QWidget *box = emptyState(
                QStringLiteral("waveform.and.mic"), QStringLiteral("Добавьте первую встречу"),
                QStringLiteral("Выберите видео или аудио либо перетащите запись в окно."));
            QPushButton *add = addButton(box, QStringLiteral("Добавить запись…"));
            makeProminent(add);
            add->setEnabled(m_model->canImport());
            connect(add, &QPushButton::clicked, this, [this] { m_model->chooseMedia(); });
            replace(box, Shown::firstMeeting);
        } else if (m_shown != Shown::choose) {
            replace(emptyState(QStringLiteral("text.alignleft"), QStringLiteral("Выберите встречу"),
                               std::nullopt),
                    Shown::choose);
        }
        return;
    }

    // Drafts have no early return: the title, the failure and canImport() may each have changed
    // since the last update, so the box is built anew.
    if (const ImportDraft *draft = selected->importDraft()) {
        const bool failed = draft->failure.has_value();
        QWidget *box = emptyState(
            failed ? QStringLiteral("exclamationmark.circle") : QStringLiteral("waveform"),
            draft->request.title,
            failed ? *draft->failure
                   : QStringLiteral("После обработки здесь появится расшифровка."));
        if (failed) {
            QPushButton *retry = addButton(box, QStringLiteral("Повторить…"));
            makeProminent(retry);
            retry->setEnabled(m_model->canImport());
            // The button keeps its own copy of the request, because the draft is reached through
            // the local `selected` and the click comes after this method has returned.
            connect(retry, &QPushButton::clicked, this, [this, request = draft->request] {
                m_model->setSheet(LibrarySheet::importMedia(request));
            });
        }
        replace(box, Shown::draft);
        return;
    }

    // The page keeps its own state while its meeting stays selected; another meeting gets a
    // fresh page.
    const Meeting meeting = *selected->meeting();
    // Only the id is compared, so a meeting whose title or group was edited keeps its page along
    // with whatever state that page holds.
    if (m_shown == Shown::meeting && m_pageMeeting == meeting.id)
        return;
    // The meeting as listed when the user asks: edits may have changed it since.
    const auto confirmDeletion = [this, id = meeting.id] {
        if (const Meeting *listed = m_model->listing()->meeting(id))
            emit deletionRequested(*listed);
    };
    // Without a factory a blank widget stands in, so replace() still has content to show.
    QWidget *page = m_pageFactory ? m_pageFactory(meeting, confirmDeletion) : new QWidget;
    m_pageMeeting = meeting.id;
    replace(page, Shown::meeting);
    // Set after replace(), which resets m_page to null for any content.
    m_page = page;
}
