#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What an edit answers: a message for the user (the edit was refused, or its write failed and
// nothing changed), or none once the change is stored and shown. It is known at once when the
// edit was refused before anything was written; otherwise once the write has ended.
class EditAnswer {
public:
    // Known at once: done, or refused with a message.
    EditAnswer(std::optional<QString> message = std::nullopt);
    EditAnswer(std::nullopt_t)
        : EditAnswer(std::optional<QString>()) {}
    EditAnswer(const QString &message)
        : EditAnswer(std::optional<QString>(message)) {}
    // Known when `future` finishes (on the main thread).
    explicit EditAnswer(QFuture<std::optional<QString>> future);

    bool isReady() const { return m_future.isFinished(); }
    // The answer; only once ready.
    std::optional<QString> message() const;
    // Hands the answer to `done` on the thread of `context`: at once when it is known, else once
    // it is (and not when `context` is gone by then).
    void then(QObject *context, std::function<void(std::optional<QString> message)> done) const;

private:
    QFuture<std::optional<QString>> m_future;
};
