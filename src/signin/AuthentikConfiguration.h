#pragma once

#include <QString>

#include <optional>

namespace AuthentikLogin {

// The content of "authentik.json": which provider and which client identifier to use. The
// application is a public client: there is no secret.
struct Configuration {
    QString issuer;                      // compared as exact text with what the provider reports
    QString client_id;                   // kept exactly as read (spaces included)
    std::optional<QString> analysis_api; // the analysis server's base address, untested here

    // The per-user override file: it may set "analysis_api" and nothing else.
    struct AnalysisOverride {
        std::optional<QString> analysis_api;
    };

    // The bundle's "authentik.json" with the user's override. Throws LoginError::configuration.
    static Configuration load();
    static Configuration load(const QString &bundleFile, const QString &overrideFile);

    // $XDG_CONFIG_HOME/CorvaneCRM/authentik.json (never created).
    static QString overrideFile();
};

} // namespace AuthentikLogin
