/*
 * Gives each kind of update failure the fixed Russian sentence that localizedDescription()
 * returns.
 */
#include "CRMUpdateFailure.h"

namespace CRMUpdate {

QString Failure::text(Kind kind) {
    switch (kind) {
    case network:
        return QStringLiteral("Не удалось получить обновление с сервера CRM.");
    case metadata:
        return QStringLiteral("Сервер вернул некорректные сведения об обновлении.");
    case signature:
        return QStringLiteral("Не удалось подтвердить подпись обновления.");
    case package:
        return QStringLiteral("Установщик не прошёл проверку размера или контрольной суммы.");
    case installer:
        return QStringLiteral("Не удалось открыть установщик пакетов.");
    }
    // Each kind returns above, so only a value outside the enumeration gets here and yields an
    // empty text.
    return {};
}

} // namespace CRMUpdate
