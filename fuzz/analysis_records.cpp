// The analysis server's records: stored and fetched reports, the templates the picker offers,
// and the template administration's drafts and list lines (the first byte chooses which).
#include "FuzzSupport.h"

#include "analysis/AnalysisReport.h"
#include "analysis/AnalysisTemplate.h"
#include "analysis/TemplateDraft.h"
#include "analysis/TemplateSummary.h"
#include "platform/JsonDecodingError.h"

#include <functional>

namespace {

// Records are stored and sent on as they came: written and read back they stay the same.
template <typename Record>
void checkRecord(const JsonReader &json, const char *what) {
    Fuzz::checkRoundTrip(
        Record::decode(json),
        [](const QByteArray &bytes) {
            return Record::decode(JsonReader(JsonReader::parseObject(bytes)));
        },
        std::mem_fn(&Record::encode), what);
}

void checkSummary(const JsonReader &json) {
    const TemplateSummary summary = TemplateSummary::decode(json);
    // The revision is exactly the number sent.
    FUZZ_CHECK(json.object().value(QStringLiteral("version")).toInteger() == summary.version);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::Input input(data, size);
    const quint8 choice = input.byte();
    std::optional<JsonReader> json;
    try {
        json.emplace(JsonReader::parseObject(input.rest()));
    } catch (const JsonDecodingError &) {
        return 0;
    }
    try {
        switch (choice % 4) {
        case 0:
            checkRecord<AnalysisReport>(*json, "report");
            break;
        case 1:
            AnalysisTemplate::decode(*json);
            break;
        case 2:
            checkRecord<TemplateDraft>(*json, "draft");
            break;
        default:
            checkSummary(*json);
            break;
        }
    } catch (const JsonDecodingError &) {
    }
    return 0;
}
