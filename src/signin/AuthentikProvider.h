#pragma once

#include "AuthentikConfiguration.h"

#include <QUrl>

namespace AuthentikLogin {

// The configuration and the endpoints found at a browser sign-in; every refresh reuses it.
struct Provider {
    Configuration config;
    QUrl authorize;
    QUrl token;
    QUrl userinfo;
};

} // namespace AuthentikLogin
