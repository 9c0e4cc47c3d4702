/*
 * Carries percentages from a background job to the object's own thread. The worker puts each value
 * in a channel, a queued call takes it out there, and `setProgress` publishes it. Completion
 * drains that channel, clears the record and then calls `finish`.
 */
#include "JobRunner.h"

#include "ProgressChannel.h"
#include "platform/BackgroundTasks.h"

#include <QPointer>

#include <algorithm>
#include <memory>

JobRunner::JobRunner(QObject *parent)
    : QObject(parent) {}

void JobRunner::setProgress(std::optional<TranscriptionProgress> progress) {
    // Read before the assignment: going from 40 to 41 percent emits only `progressChanged`, while
    // starting or clearing emits both signals.
    const bool wasRunning = m_progress.has_value();
    m_progress = std::move(progress);
    emit progressChanged();
    if (wasRunning != m_progress.has_value())
        emit runningChanged();
}

void JobRunner::run(const QUuid &id, const QString &title, Work work, Finish finish) {
    // Set before the work starts, since `apply` drops percentages while there is no record.
    setProgress(TranscriptionProgress{id, title, std::nullopt});
    auto channel = std::make_shared<ProgressChannel>();
    QPointer<JobRunner> self(this);
    const auto apply = [this, channel] {
        const std::optional<int> percent = channel->take();
        // No check that the record is still this job's: only one job runs at a time.
        if (!percent || !m_progress)
            return;
        TranscriptionProgress progress = *m_progress;
        // A report of 130 shows as 100, and -5 as 0.
        progress.percent = std::clamp(*percent, 0, 100);
        setProgress(progress);
    };
    AudioExtraction::ProgressHandler send = [self, channel, apply](int percent) {
        channel->send(percent, [&] {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, apply] {
                        if (self)
                            apply();
                    },
                    Qt::QueuedConnection);
        });
    };
    BackgroundTasks::run(
        this, [work = std::move(work), send]() { return work(send); },
        [this, apply, channel, finish = std::move(finish)](std::exception_ptr error,
                                                           std::optional<Meeting> meeting) {
            // The last value sent is shown before the job ends.
            apply();
            channel->close();
            setProgress(std::nullopt);
            // Last, so `finish` may start another job without its new record being cleared here.
            finish(error, std::move(meeting));
        });
}
