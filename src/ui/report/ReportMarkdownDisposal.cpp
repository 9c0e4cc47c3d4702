#include "ReportMarkdownDisposal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

namespace {

// How long one slice of freeing may take before the window gets its turn again.
constexpr qint64 sliceNanoseconds = 4 * 1000 * 1000;

} // namespace

ReportMarkdownDisposal::ReportMarkdownDisposal()
    : QObject(QCoreApplication::instance()) {
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ReportMarkdownDisposal::run);
    // Whatever is left goes while the fonts it holds are still there.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        m_steps.clear();
        m_timer.stop();
    });
}

void ReportMarkdownDisposal::dispose(Step step) {
    // One for the program, gone with the application object (and what it still holds with it).
    static QPointer<ReportMarkdownDisposal> instance;
    if (!instance) {
        if (!QCoreApplication::instance())
            return;
        instance = new ReportMarkdownDisposal;
    }
    instance->m_steps.push_back(std::move(step));
    if (!instance->m_timer.isActive())
        instance->m_timer.start();
}

void ReportMarkdownDisposal::run() {
    QElapsedTimer timer;
    timer.start();
    while (!m_steps.empty() && timer.nsecsElapsed() < sliceNanoseconds) {
        if (m_steps.front()())
            m_steps.pop_front();
    }
    if (m_steps.empty())
        m_timer.stop();
}
