// "library.json", the library's catalog of groups and retention settings.
#include "FuzzSupport.h"

#include "platform/JsonDecodingError.h"
#include "store/LibraryCatalog.h"

#include <functional>

// Decodes the raw input as a catalog and ends quietly when the decoder refuses it with
// JsonDecodingError. An accepted catalog goes through the shared round-trip check, then a bound on
// its group IDs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    LibraryCatalog catalog;
    try {
        catalog = LibraryCatalog::decode(bytes);
    } catch (const JsonDecodingError &) {
        return 0;
    }
    Fuzz::checkRoundTrip(catalog, LibraryCatalog::decode, std::mem_fn(&LibraryCatalog::encoded),
                         "catalog");
    // Equality is not demanded, so fewer IDs than groups also passes.
    FUZZ_CHECK(catalog.groupIDs().size() <= catalog.groups.size());
    return 0;
}
