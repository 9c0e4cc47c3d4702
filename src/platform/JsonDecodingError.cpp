/*
 * Gives one fixed Russian text for each kind of decoding failure; the detail never enters it.
 */
#include "JsonDecodingError.h"

QString JsonDecodingError::localizedDescription() const {
    switch (m_kind) {
    case corrupted:
        return QStringLiteral("Не удалось прочитать данные, так как они имеют неверный формат.");
    case valueMissing:
        return QStringLiteral("Не удалось прочитать данные, так как они отсутствуют.");
    }
    return {};
}
