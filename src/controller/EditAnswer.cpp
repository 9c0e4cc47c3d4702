/*
 * Keeps every answer as a future, so one known at once and one still pending are read alike
 * through message().
 */
#include "EditAnswer.h"

#include <QFutureWatcher>

EditAnswer::EditAnswer(std::optional<QString> message)
    : m_future(QtFuture::makeReadyFuture(std::move(message))) {}

EditAnswer::EditAnswer(QFuture<std::optional<QString>> future)
    : m_future(std::move(future)) {}

std::optional<QString> EditAnswer::message() const {
    // A write dropped unanswered (the controller went away with it) has no message.
    return m_future.resultCount() > 0 ? m_future.result() : std::nullopt;
}

void EditAnswer::then(QObject *context,
                      std::function<void(std::optional<QString> message)> done) const {
    if (isReady()) {
        done(message());
        return;
    }
    // The context owns the watcher: if it is destroyed first, the watcher goes too and `done` is
    // not called.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         done(EditAnswer(watcher->future()).message());
                     });
    // Set after connecting, so that a future finishing in between still reaches the handler.
    watcher->setFuture(m_future);
}
