#pragma once

#include <QMutex>

class HttpsClient;

// Lets the owner of an update step stop it from any thread: the transfer under way is stopped
// and the step ends with CancellationError.
class UpdateCancellation {
public:
    void cancel();
    bool isCancelled() const;
    // Throws CancellationError once cancelled.
    void check() const;

    // Ties a session to this cancellation while the object lives; a session started after
    // cancel() is refused at once.
    class Scope {
    public:
        Scope(UpdateCancellation *cancellation, HttpsClient &session);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        UpdateCancellation *m_cancellation;
    };

private:
    mutable QMutex m_mutex;
    bool m_cancelled = false;
    HttpsClient *m_session = nullptr; // guarded by m_mutex
};
