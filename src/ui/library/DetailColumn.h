#pragma once

#include "controller/LibraryModel.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class CRMLogin;
class MeetingAnalysis;
class QVBoxLayout;

// The library window's right column: a spinner while a library opens, the ways to open one,
// the prompts when nothing is selected, a selected import's status, or the meeting page.
class DetailColumn : public QWidget {
    Q_OBJECT

public:
    // Builds the page of a saved meeting; `confirmDeletion` asks the window to confirm moving
    // it to the Trash. The page is built anew whenever another meeting is selected.
    using PageFactory =
        std::function<QWidget *(const Meeting &meeting, std::function<void()> confirmDeletion)>;

    DetailColumn(LibraryModel *model, CRMLogin *login, MeetingAnalysis *analysis,
                 QWidget *parent = nullptr);

    void setPageFactory(PageFactory factory);

    CRMLogin *login() const { return m_login; }
    MeetingAnalysis *analysis() const { return m_analysis; }
    // The shown meeting page; null unless a saved meeting is selected.
    QWidget *page() const { return m_page; }

    // The column follows the controller on the next turn of the event loop, once the change
    // that a page's own control started has run to its end: a page is never replaced while
    // one of its widgets is still handling the event that caused the change.
    bool isUpdatePending() const { return m_updatePending; }

signals:
    // The meeting page asked to move its meeting to the Trash.
    void deletionRequested(const Meeting &meeting);
    // What the column showed goes while it holds the window's keyboard focus (a meeting moved
    // to the Trash from its page): the window gives the focus a place of its own choosing.
    void focusReleased();

private:
    enum class Shown { none, opening, unavailable, firstMeeting, choose, draft, meeting };

    void scheduleUpdate();
    void update();
    void replace(QWidget *content, Shown shown);
    // The platform's empty state: an icon, a title, an optional description and buttons.
    QWidget *emptyState(const QString &icon, const QString &title,
                        const std::optional<QString> &description);

    LibraryModel *m_model;
    CRMLogin *m_login;
    MeetingAnalysis *m_analysis;
    PageFactory m_pageFactory;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_page;
    Shown m_shown = Shown::none;
    QUuid m_pageMeeting;
    bool m_updatePending = false;
};
