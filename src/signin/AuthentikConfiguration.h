#pragma once

#include <QString>

#include <optional>

namespace AuthentikLogin {

// The content of "authentik.json": which provider and which client identifier to use.
// Field names are the file's keys.
struct Configuration {
    QString issuer;
    QString client_id;
    std::optional<QString> analysis_api;
};

} // namespace AuthentikLogin
