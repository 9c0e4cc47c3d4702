// "meeting.json" as the library reads it from a meeting folder.
#include "FuzzSupport.h"

#include "platform/JsonDecodingError.h"
#include "store/Meeting.h"

#include <functional>

// Decodes the whole input as one meeting; a JsonDecodingError is a normal outcome and ends the
// run, while an accepted meeting must pass the shared encode and decode check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Meeting meeting;
    try {
        meeting = Meeting::decode(bytes);
    } catch (const JsonDecodingError &) {
        return 0;
    }
    Fuzz::checkRoundTrip(meeting, Meeting::decode, std::mem_fn(&Meeting::encoded), "meeting");
    return 0;
}
