#pragma once

#include "TranscriptionProgress.h"
#include "audio/AudioExtraction.h"
#include "store/Meeting.h"

#include <QObject>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

// The one long media job (an import or a transcription) of the library: runs it in the
// background and publishes its progress, brought back to the thread of this object through a
// channel that keeps only the newest percentage, then hands over its outcome. Which job may
// start is the library controller's business (it checks its guards first).
class JobRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<TranscriptionProgress> progress READ progress NOTIFY progressChanged)

public:
    // Runs off the main thread and may report percentages from there.
    using Work =
        std::function<std::optional<Meeting>(const AudioExtraction::ProgressHandler &progress)>;
    using Finish = std::function<void(std::exception_ptr error, std::optional<Meeting> meeting)>;

    explicit JobRunner(QObject *parent = nullptr);

    // The running job's record; none while no job runs.
    std::optional<TranscriptionProgress> progress() const { return m_progress; }
    bool isRunning() const { return m_progress.has_value(); }

    // Starts `work` as the job `id` titled `title` and returns at once. Only the newest
    // percentage reaches `progress`, the last one sent before the job ends; `finish` gets the
    // outcome once `progress` is cleared, and is never skipped while this object lives.
    void run(const QUuid &id, const QString &title, Work work, Finish finish);

signals:
    void progressChanged();
    void runningChanged();

private:
    // Replaces the record. Every set notifies, since every report of a job is news;
    // `runningChanged` follows only when a job starts or ends.
    void setProgress(std::optional<TranscriptionProgress> progress);

    std::optional<TranscriptionProgress> m_progress;
};
