#pragma once

#include <QString>
#include <QUuid>

// The keys of the library's writes (WriteQueue) besides the catalog's file: the writes into one
// meeting's folder wait for each other, and so do those of the program's settings file.
namespace WriteKeys {

QString meeting(const QUuid &id);
// Not a path in the library: no library's file can take it.
QString settings();

} // namespace WriteKeys
