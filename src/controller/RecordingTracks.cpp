/*
 * Converts the tracks' host start times into offsets in seconds and chooses the notice to store.
 * describe() works on its own copy of the stored data and asks endedEarly() first; the silence
 * check counts only when that gives no cause. When neither applies, a notice already present
 * stays.
 */
#include "RecordingTracks.h"

#include "platform/HostTime.h"

#include <algorithm>

namespace RecordingTracks {

OnlineAudio describe(OnlineAudio stored, quint64 microphoneStartedAt,
                     const SystemAudioCapture::Result &system) {
    if (system.firstHostTime) {
        // Host times are unsigned: subtract from the earlier one only.
        const quint64 base = std::min(*system.firstHostTime, microphoneStartedAt);
        const auto seconds = [base](quint64 start) {
            return double(HostTime::toNanoseconds(start - base)) / 1'000'000'000.0;
        };
        // The earlier track gets 0 and the other its delay: a system track starting half a second
        // after the microphone gives offsets 0 and 0.5.
        stored.microphoneOffset = seconds(microphoneStartedAt);
        stored.systemOffset = seconds(*system.firstHostTime);
    }
    if (const std::optional<QString> ended = endedEarly(system))
        stored.notice = ended;
    else if (!system.hasSignal)
        stored.notice = QStringLiteral("На системной дорожке тишина. Если собеседники говорили, "
                                       "проверьте разрешение на запись системного звука в "
                                       "настройках системы.");
    return stored;
}

std::optional<QString> endedEarly(const SystemAudioCapture::Result &system) {
    // The capture takes the disk's falling behind only while there is no failure: it came first.
    if (system.fellBehind)
        return QStringLiteral(
            "Системная дорожка записана частично: диск не успевал сохранять звук.");
    // Zero means no failure; any other code is quoted in the notice.
    if (system.error != 0)
        return QStringLiteral("Системная дорожка записана частично. Ошибка PulseAudio ") +
               QString::number(system.error) + u'.';
    return std::nullopt;
}

} // namespace RecordingTracks
