/*
 * Reads the monotonic clock as one nanosecond count, which makes converting a span to nanoseconds
 * the identity.
 */
#include "HostTime.h"

#include <ctime>

namespace HostTime {

quint64 now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 1000000000u + quint64(ts.tv_nsec);
}

quint64 toNanoseconds(quint64 hostTime) {
    return hostTime;
}

} // namespace HostTime
