#include "JobRunner.h"

#include "ProgressChannel.h"
#include "platform/BackgroundTasks.h"

#include <QPointer>

#include <memory>

JobRunner::JobRunner(QObject *parent)
    : QObject(parent) {}

void JobRunner::run(Work work, Report report, Finish finish) {
    auto channel = std::make_shared<ProgressChannel>();
    QPointer<JobRunner> self(this);
    const auto apply = [channel, report] {
        if (const std::optional<int> percent = channel->take())
            report(*percent);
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
        [apply, channel, finish = std::move(finish)](std::exception_ptr error,
                                                     std::optional<Meeting> meeting) {
            // The last value sent is shown before the job ends.
            apply();
            channel->close();
            finish(error, std::move(meeting));
        });
}
