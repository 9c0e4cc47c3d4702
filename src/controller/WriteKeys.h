#pragma once

#include <QString>
#include <QUuid>

// The keys of the library's writes (WriteQueue) besides the catalog's file: the writes into one
// meeting's folder wait for each other.
namespace WriteKeys {

QString meeting(const QUuid &id);

} // namespace WriteKeys
