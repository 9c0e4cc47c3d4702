#pragma once

#include "platform/LocalizedError.h"

#include <QString>

// The error of the analysis subsystem. Failures of the platform (network, files, JSON) are never
// wrapped into it: they travel as their own errors with their own texts.
class AnalysisFailure : public LocalizedError {
public:
    enum Kind {
        api,           // the server refused; carries its own message
        notConfigured, // the sign-in configuration names no analysis server
        invalidReply,  // a reply that cannot be a server's answer, or a report for someone else
        storage,       // the meeting's report folder cannot be used
    };

    explicit AnalysisFailure(Kind kind, QString message = {})
        : m_kind(kind)
        , m_message(std::move(message)) {}

    static AnalysisFailure apiMessage(QString message) {
        return AnalysisFailure(api, std::move(message));
    }

    Kind kind() const { return m_kind; }
    // The server's message of an `api` failure; empty otherwise.
    QString message() const { return m_message; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_message;
};
