// "meeting.json" as the library reads it from a meeting folder.
#include "FuzzSupport.h"

#include "platform/JsonDecodingError.h"
#include "store/Meeting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Meeting meeting;
    try {
        meeting = Meeting::decode(bytes);
    } catch (const JsonDecodingError &) {
        return 0;
    }
    // What is read is written back unchanged: a save after a load loses nothing.
    const QByteArray encoded = meeting.encoded();
    const Meeting again = Fuzz::mustSucceed([&] { return Meeting::decode(encoded); }, "meeting");
    FUZZ_CHECK(again == meeting);
    FUZZ_CHECK(again.encoded() == encoded);
    return 0;
}
