#pragma once

#include "platform/ContinuousClock.h"

#include <QObject>

#include <functional>
#include <memory>

class LoginCallback;

// Ends a browser sign-in early when the user came back to the application without the browser
// having delivered a result (a provider that refused the account, a closed page): once the
// application has been active again for 4 seconds without interruption, it finishes the
// callback's stream with LoginError::noCallback. It polls the application's active state every
// 0.2 seconds on a clock that runs on while the computer sleeps, and knows nothing of the browser.
//
// Runs on the main thread from construction; destroying it stops it at once without effect on
// the stream. Its one effect is that finish, which is void once the stream has ended.
class BrowserReturnWatch : public QObject {
    Q_OBJECT

public:
    static constexpr double pollInterval = 0.2;
    static constexpr double gracePeriod = 4.0;

    // Whether the application is the active one (the focus is in one of its windows).
    using ActiveState = std::function<bool()>;
    static bool applicationIsActive();

    BrowserReturnWatch(LoginCallback *callback, ContinuousClock &clock,
                       ActiveState isActive = applicationIsActive, QObject *parent = nullptr);
    ~BrowserReturnWatch() override;

private:
    void sleep();
    void poll();

    LoginCallback *m_callback;
    ContinuousClock &m_clock;
    ActiveState m_isActive;
    bool m_away = false;
    // The grace period after the return: running while set, reached once it has fired.
    std::unique_ptr<ContinuousClock::Wait> m_deadline;
    bool m_deadlineReached = false;
    std::unique_ptr<ContinuousClock::Wait> m_sleep;
};
