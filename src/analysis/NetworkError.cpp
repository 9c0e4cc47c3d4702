#include "NetworkError.h"

NetworkError NetworkError::from(const NoRedirects::Failure &failure) {
    switch (failure.kind()) {
    case NoRedirects::Failure::idleTimeout:
    case NoRedirects::Failure::requestTimeout:
        return NetworkError(timedOut);
    case NoRedirects::Failure::transport:
    case NoRedirects::Failure::bodyTooLarge:
        break;
    }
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
