#pragma once

// The controller's one long job as a transcription of a listed meeting runs it, held by the test:
// the job's work reports the percentages the test sends, in order, through the runner's own
// channel, and ends when the test ends it or this goes. It starts only where the controller
// would start a job (canTranscribeRecording). For what the windows show of a job under way and
// of its progress, which a real job's recognizer moves on too fast to look at. Header-only: it
// serves the tests that link crm_controller.

#include "PatientWaits.h"
#include "controller/LibraryModel.h"

#include <QMutex>
#include <QTest>
#include <QWaitCondition>

#include <deque>
#include <memory>

class HeldJob {
public:
    HeldJob(LibraryModel &model, const QUuid &id, const QString &title)
        : m_model(model)
        , m_id(id)
        , m_state(std::make_shared<State>()) {
        if (!model.canTranscribeRecording())
            return;
        m_started = true;
        model.jobs()->run(
            id, title,
            [state = m_state](const AudioExtraction::ProgressHandler &progress) {
                QMutexLocker locked(&state->lock);
                while (true) {
                    while (state->reports.empty() && !state->ended)
                        state->changed.wait(&state->lock);
                    if (state->reports.empty())
                        return std::optional<Meeting>();
                    const int percent = state->reports.front();
                    state->reports.pop_front();
                    locked.unlock();
                    progress(percent);
                    locked.relock();
                }
            },
            [](std::exception_ptr, std::optional<Meeting>) {});
        m_reached = isShown(std::nullopt);
    }
    ~HeldJob() {
        if (m_started)
            (void)end();
    }
    HeldJob(const HeldJob &) = delete;
    HeldJob &operator=(const HeldJob &) = delete;

    // The job runs, and its record names it without a percentage yet.
    bool reached() const { return m_reached; }

    // Sends `percent` as the job's report and waits until the runner shows it.
    [[nodiscard]] bool report(int percent) {
        {
            QMutexLocker locked(&m_state->lock);
            m_state->reports.push_back(percent);
            m_state->changed.wakeAll();
        }
        return patientlyWaitFor([this, percent] { return isShown(percent); });
    }
    // Ends the job and waits until the runner has none.
    [[nodiscard]] bool end() {
        {
            QMutexLocker locked(&m_state->lock);
            m_state->ended = true;
            m_state->changed.wakeAll();
        }
        return QTest::qWaitFor([this] { return !m_model.jobs()->isRunning(); }, patientWait);
    }

private:
    struct State {
        QMutex lock;
        QWaitCondition changed;
        std::deque<int> reports;
        bool ended = false;
    };

    bool isShown(std::optional<int> percent) const {
        const std::optional<TranscriptionProgress> progress = m_model.jobs()->progress();
        return progress && progress->id == m_id && progress->percent == percent;
    }

    LibraryModel &m_model;
    QUuid m_id;
    std::shared_ptr<State> m_state;
    bool m_started = false;
    bool m_reached = false;
};
