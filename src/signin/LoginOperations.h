#pragma once

#include "AuthentikSession.h"

#include <exception>
#include <functional>
#include <optional>

// The provider work the session holder runs: the browser sign-in and the refresh. Each one
// runs asynchronously and reports once, on the main thread, unless it is cancelled first.
struct LoginOperations {
    // A new session, or the failure (the session is then absent).
    using Outcome = std::function<void(std::optional<AuthentikLogin::Session> session,
                                       std::exception_ptr error)>;
    // Stops the operation (closing its listener, aborting its requests); called at most once.
    using Cancel = std::function<void()>;

    std::function<Cancel(Outcome)> signIn;
    std::function<Cancel(const AuthentikLogin::Session &current, Outcome)> refresh;

    // The real browser sign-in and refresh through Authentik.
    static LoginOperations authentik();
};
