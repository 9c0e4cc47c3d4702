#pragma once

#include "platform/FilePanels.h"

#include <QList>

// File panels a test answers: every request is recorded, and its completion waits until the
// test answers it (oldest first), so tests can also answer late, after other work started.
//
//   auto panels = std::make_shared<ScriptedFilePanels>();
//   model.setPanels(panels);
//   model.chooseSource();
//   QCOMPARE(panels->openRequests.last().prompt, "Выбрать");
//   panels->answerOpen(QStringList{video});   // or answerOpen(std::nullopt) to cancel
class ScriptedFilePanels : public FilePanels {
public:
    void open(const OpenRequest &request, OpenDone done) override;
    void save(const SaveRequest &request, SaveDone done) override;
    // Answers every waiting panel with none, oldest first.
    void cancelVisiblePanels() override;

    int pendingOpens() const { return int(m_openDone.size()); }
    int pendingSaves() const { return int(m_saveDone.size()); }
    // Completes the oldest open / save panel; none = cancelled.
    void answerOpen(const std::optional<QStringList> &paths);
    void answerSave(const std::optional<QString> &path);

    QList<OpenRequest> openRequests;
    QList<SaveRequest> saveRequests;

private:
    QList<OpenDone> m_openDone;
    QList<SaveDone> m_saveDone;
};
