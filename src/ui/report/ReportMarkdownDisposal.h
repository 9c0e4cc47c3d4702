#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

// Frees what a report view gives up (laid-out texts by the thousand when it closes or its width
// changes) a slice at a time on the main thread, so that no single turn of the event loop pays for
// all of it. Text layouts hold the window's fonts, which are the main thread's: they are not freed
// elsewhere.
class ReportMarkdownDisposal : public QObject {
public:
    // `step` frees a part of something and tells whether it is all gone; it is called again, on
    // later turns, until it is.
    using Step = std::function<bool()>;

    static void dispose(Step step);

private:
    ReportMarkdownDisposal();
    void run();

    std::deque<Step> m_steps;
    QTimer m_timer;
};
