#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <functional>
#include <type_traits>

// Slow work runs on a pool the program owns (not Qt's global one, whose destruction would make
// quitting wait for blocked workers). The result comes back on the main thread and is dropped
// when `context` (a main-thread object) is gone by then.
namespace BackgroundTasks {

QThreadPool *pool();

// Queues `call` on the main thread. The context may be destroyed there at any moment, so a worker
// never touches it: the call goes through the application object and looks at the context only
// once it runs on the main thread.
template <typename Call>
void deliver(Call call) {
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

// Frees `value` on a worker: a large value (a long text) is many allocations, too many to free on
// the main thread.
template <typename Value>
void dispose(Value value) {
    (void)QtConcurrent::run(pool(), [value = std::move(value)]() mutable {
        [[maybe_unused]] Value gone = std::move(value);
    });
}

// Runs `work` in the background and hands its outcome to `done` on the context's thread:
// `done(std::exception_ptr, T)` — the pointer is null on success.
template <typename Work, typename Done>
void run(QObject *context, Work work, Done done) {
    using Result = std::invoke_result_t<Work>;
    Q_ASSERT(!QCoreApplication::instance() ||
             context->thread() == QCoreApplication::instance()->thread());
    QPointer<QObject> guard(context);
    // The future is not kept: the outcome travels through `done`.
    (void)QtConcurrent::run(pool(), [guard, work = std::move(work),
                                     done = std::move(done)]() mutable {
        std::exception_ptr error;
        if constexpr (std::is_void_v<Result>) {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            deliver([guard, done = std::move(done), error]() mutable {
                if (guard)
                    done(error);
            });
        } else {
            Result result{};
            try {
                result = work();
            } catch (...) {
                error = std::current_exception();
            }
            deliver([guard, done = std::move(done), error, result = std::move(result)]() mutable {
                if (guard)
                    done(error, std::move(result));
                else
                    dispose(std::move(result)); // nobody wants it: freed off the main thread
            });
        }
    });
}

// The user-facing text of a caught exception: a LocalizedError's own text, else a generic one.
QString describe(std::exception_ptr error);

} // namespace BackgroundTasks
