/*
 * Reduces the HTTP client's failures to two kinds, each with its own text; both timeouts, idle and
 * whole-request, become timedOut.
 */
#include "NetworkError.h"

NetworkError NetworkError::from(const HttpsClient::Failure &failure) {
    switch (failure.kind()) {
    case HttpsClient::Failure::idleTimeout:
    case HttpsClient::Failure::requestTimeout:
        return NetworkError(timedOut);
    case HttpsClient::Failure::transport:
    case HttpsClient::Failure::bodyTooLarge:
        break;
    }
    // An oversized body would also end up here as a connection error, which is why
    // AnalysisAPI::send() tests for it before calling.
    return NetworkError(connection);
}

QString NetworkError::localizedDescription() const {
    switch (m_kind) {
    case connection:
        return QStringLiteral("Не удалось подключиться к серверу.");
    case timedOut:
        return QStringLiteral("Превышен лимит времени на запрос.");
    }
    return {};
}
