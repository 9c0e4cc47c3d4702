/*
 * Binds sign-in and refresh to AuthentikLogin, moving the outcome callback on and handing back the
 * cancel function it returns.
 */
#include "LoginOperations.h"

#include "AuthentikSignIn.h"

LoginOperations LoginOperations::authentik() {
    return {
        .signIn = [](Outcome outcome) { return AuthentikLogin::signIn(std::move(outcome)); },
        .refresh =
            [](const AuthentikLogin::Session &current, Outcome outcome) {
                return AuthentikLogin::refresh(current, std::move(outcome));
            },
    };
}
