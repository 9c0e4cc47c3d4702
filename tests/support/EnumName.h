#pragma once

#include <QMetaEnum>
#include <QString>

// The name a value of an enum declared with Q_ENUM has in the source ("idleTimeout"), for the
// tables of a test.
template <typename Enum>
QString enumName(Enum value) {
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}
