#pragma once

#include <QtGlobal>

// The host time that recordings are lined up with: CLOCK_MONOTONIC in nanoseconds. It stands
// still while the computer sleeps, like the audio clocks whose buffers it stamps.
namespace HostTime {

// The current host time.
quint64 now();
// Nanoseconds of a host-time span (host time already counts nanoseconds).
quint64 toNanoseconds(quint64 hostTime);

} // namespace HostTime
