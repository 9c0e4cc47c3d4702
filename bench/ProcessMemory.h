#pragma once

// The benchmark process's own memory, from /proc: what a run resides in now and at its peak.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace ProcessMemory {

// A size from /proc/self/status in KiB: "VmRSS" (now) or "VmHWM" (the peak since the last
// resetPeak()); 0 when unknown.
inline qint64 statusKiB(const QByteArray &field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Starts the peak ("VmHWM") afresh from what the process resides in now.
inline void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace ProcessMemory
