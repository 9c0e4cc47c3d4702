#include "BackgroundTasks.h"

#include "BackgroundThreads.h"
#include "LocalizedError.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace BackgroundTasks {

QThreadPool *pool() {
    static QThreadPool *instance = [] {
        // Lives for the whole run and is never waited for at exit: a worker blocked on a slow
        // disk would hold the program's end. Work that uses Qt Gui runs as StoppableTasks,
        // which their owners stop and wait for when they go.
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        // Every thread of the pool works at background priority: all of them are started at
        // once, each by a task that lowers it, and kept, so that none is started later at the
        // window's priority. (waitForDone() would end them: the pool is never waited for.)
        p->setExpiryTimeout(-1);
        struct Start {
            std::mutex mutex;
            std::condition_variable arrival;
            int arrived = 0;
        };
        const int threads = p->maxThreadCount();
        const auto start = std::make_shared<Start>();
        for (int i = 0; i < threads; ++i)
            p->start([start, threads] {
                BackgroundThreads::lowerCurrentThread();
                // Holds its thread until every thread has such a task, so that each gets one;
                // not for ever, should a thread fail to start.
                std::unique_lock lock(start->mutex);
                ++start->arrived;
                start->arrival.notify_all();
                start->arrival.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return start->arrived >= threads; });
            });
        return p;
    }();
    return instance;
}

QString describe(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError &e) {
        return e.localizedDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка.");
    }
}

} // namespace BackgroundTasks
