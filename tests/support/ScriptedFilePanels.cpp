/*
 * Keeps each open or save request in a public list and queues its completion until the test
 * answers. Requests stay listed after their completions have run, so a test can still inspect
 * them.
 */
#include "ScriptedFilePanels.h"

#include <stdexcept>
#include <utility>

void ScriptedFilePanels::open(const OpenRequest &request, OpenDone done) {
    openRequests.append(request);
    m_openDone.append(std::move(done));
}

void ScriptedFilePanels::save(const SaveRequest &request, SaveDone done) {
    saveRequests.append(request);
    m_saveDone.append(std::move(done));
}

void ScriptedFilePanels::answerOpen(const std::optional<QStringList> &paths) {
    if (m_openDone.isEmpty())
        throw std::logic_error("no open panel to answer");
    // The completion leaves the queue before it runs, so a panel it opens joins the remaining
    // ones.
    m_openDone.takeFirst()(paths);
}

void ScriptedFilePanels::answerSave(const std::optional<QString> &path) {
    if (m_saveDone.isEmpty())
        throw std::logic_error("no save panel to answer");
    m_saveDone.takeFirst()(path);
}

void ScriptedFilePanels::cancelVisiblePanels() {
    // Taken first: a completion may open the next panel.
    const QList<OpenDone> opens = std::exchange(m_openDone, {});
    const QList<SaveDone> saves = std::exchange(m_saveDone, {});
    // Open panels are answered before save panels.
    for (const OpenDone &done : opens)
        done(std::nullopt);
    for (const SaveDone &done : saves)
        done(std::nullopt);
}
