/*
 * Gives every cancelled operation the same fixed text for the user.
 */
#include "CancellationError.h"

QString CancellationError::localizedDescription() const {
    return QStringLiteral("Операция отменена.");
}
