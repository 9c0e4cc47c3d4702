#pragma once

// Keeps every thread of the program's background pool busy until the test lets it go or this
// goes (see Hold), as a machine loaded with other work would: what the program starts in the
// background meanwhile (an opening's read, a drop's look at the disk) waits its turn, and its
// busy state lasts. Header-only: it serves the tests that link crm_platform.

#include "Hold.h"
#include "platform/BackgroundTasks.h"

#include <QThreadPool>

#include <memory>

class HeldBackground {
public:
    HeldBackground()
        : m_hold(std::make_shared<Hold<int>>()) {
        QThreadPool *pool = BackgroundTasks::pool();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([hold = m_hold, i] { hold->pass(i); });
    }
    ~HeldBackground() { release(); }
    HeldBackground(const HeldBackground &) = delete;
    HeldBackground &operator=(const HeldBackground &) = delete;

    // Waits until every thread is held (work that ran before may still be finishing).
    [[nodiscard]] bool waitForHeld() const { return m_hold->waitForHeldCount(m_threads); }
    void release() { m_hold->releaseAll(); }

private:
    std::shared_ptr<Hold<int>> m_hold;
    int m_threads = 0;
};
