// "library.json", the library's catalog of groups and retention settings.
#include "FuzzSupport.h"

#include "platform/JsonDecodingError.h"
#include "store/LibraryCatalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    LibraryCatalog catalog;
    try {
        catalog = LibraryCatalog::decode(bytes);
    } catch (const JsonDecodingError &) {
        return 0;
    }
    const QByteArray encoded = catalog.encoded();
    const LibraryCatalog again =
        Fuzz::mustSucceed([&] { return LibraryCatalog::decode(encoded); }, "catalog");
    FUZZ_CHECK(again == catalog);
    FUZZ_CHECK(again.encoded() == encoded);
    FUZZ_CHECK(again.groupIDs().size() <= catalog.groups.size());
    return 0;
}
