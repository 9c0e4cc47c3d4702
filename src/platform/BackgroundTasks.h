#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <functional>
#include <type_traits>

// Slow work runs on a pool the program owns (not Qt's global one, whose destruction would make
// quitting wait for blocked workers). The result comes back on the thread of `context` and is
// dropped when `context` is gone.
namespace BackgroundTasks {

QThreadPool *pool();

// Runs `work` in the background and hands its outcome to `done` on the context's thread:
// `done(std::exception_ptr, T)` — the pointer is null on success.
template <typename Work, typename Done>
void run(QObject *context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    QPointer<QObject> guard(context);
    // The future is not kept: the outcome travels through `done`.
    (void)QtConcurrent::run(pool(), [guard, work = std::move(work), done = std::move(done)]() mutable {
        std::exception_ptr error;
        if constexpr (std::is_void_v<Result>) {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            if (!guard)
                return;
            QMetaObject::invokeMethod(
                guard.data(), [done = std::move(done), error]() mutable { done(error); },
                Qt::QueuedConnection);
        } else {
            Result result{};
            try {
                result = work();
            } catch (...) {
                error = std::current_exception();
            }
            if (!guard)
                return;
            QMetaObject::invokeMethod(
                guard.data(),
                [done = std::move(done), error, result = std::move(result)]() mutable {
                    done(error, std::move(result));
                },
                Qt::QueuedConnection);
        }
    });
}

// The user-facing text of a caught exception: a LocalizedError's own text, else a generic one.
QString describe(std::exception_ptr error);

} // namespace BackgroundTasks
