/*
 * Gives each failure kind its text: an api failure passes on the server's own message, while the
 * other kinds have fixed texts and ignore m_message.
 */
#include "AnalysisFailure.h"

QString AnalysisFailure::localizedDescription() const {
    switch (m_kind) {
    case api:
        return m_message;
    case notConfigured:
        return QStringLiteral(
            "Укажите адрес API анализа в параметре analysis_api файла authentik.json.");
    case invalidReply:
        return QStringLiteral("Сервер анализа вернул неверный ответ.");
    case storage:
        return QStringLiteral("Папка отчётов недоступна.");
    }
    return {};
}
