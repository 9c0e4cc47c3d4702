/*
 * Builds the write queue's keys: a meeting's folder path, and a fixed settings key.
 */
#include "WriteKeys.h"

#include "platform/UuidText.h"
#include "store/LibraryStore.h"

QString WriteKeys::meeting(const QUuid &id) {
    return LibraryStore::meetingsFolder + u'/' + UuidText::text(id);
}

QString WriteKeys::settings() {
    return QStringLiteral(":settings");
}
