/*
 * Turns each kind of sign-in failure into one fixed user message; the text depends on the kind
 * alone, so details of the underlying error do not appear.
 */
#include "LoginError.h"

QString LoginError::errorDescription(Kind kind) {
    switch (kind) {
    case configuration:
        return QStringLiteral("Проверьте issuer и client_id в настройках Authentik.");
    case provider:
        return QStringLiteral(
            "Не удалось подключиться к Authentik. Проверьте адрес и доступ к корпоративной сети.");
    case listener:
        return QStringLiteral("Не удалось открыть локальный порт для входа.");
    case browser:
        return QStringLiteral("Не удалось открыть браузер.");
    case denied:
        return QStringLiteral("Вход отменён или учётной записи закрыт доступ к CRM.");
    case noCallback:
        return QStringLiteral(
            "Браузер не вернул результат входа. Если Authentik отказал в доступе, "
            "проверьте членство в группе CRM.");
    case timeout:
        return QStringLiteral("Время ожидания входа истекло. Попробуйте ещё раз.");
    case response:
        return QStringLiteral("Authentik вернул неполные или неверные данные входа.");
    }
    // Reached only by a value outside the enum; leaving out a default lets the compiler warn when
    // a new kind has no text.
    return {};
}
