// The analysis server's records: stored and fetched reports, the templates the picker offers,
// and the template administration's drafts and list lines (the first byte chooses which).
#include "FuzzSupport.h"

#include "analysis/AnalysisReport.h"
#include "analysis/AnalysisTemplate.h"
#include "analysis/TemplateDraft.h"
#include "analysis/TemplateSummary.h"
#include "platform/JsonDecodingError.h"

namespace {

// A report is stored as it came: written and read back it is the same report, and writing it
// again gives the same bytes.
void checkReport(const JsonReader &json) {
    const AnalysisReport report = AnalysisReport::decode(json);
    const QByteArray encoded = report.encode();
    const AnalysisReport again = Fuzz::mustSucceed(
        [&] { return AnalysisReport::decode(JsonReader(JsonReader::parseObject(encoded))); },
        "report");
    FUZZ_CHECK(again == report);
    FUZZ_CHECK(again.encode() == encoded);
}

void checkDraft(const JsonReader &json) {
    const TemplateDraft draft = TemplateDraft::decode(json);
    const QByteArray encoded = draft.encode();
    const TemplateDraft again = Fuzz::mustSucceed(
        [&] { return TemplateDraft::decode(JsonReader(JsonReader::parseObject(encoded))); },
        "draft");
    FUZZ_CHECK(again == draft);
    FUZZ_CHECK(again.encode() == encoded);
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
            checkReport(*json);
            break;
        case 1:
            AnalysisTemplate::decode(*json);
            break;
        case 2:
            checkDraft(*json);
            break;
        default:
            checkSummary(*json);
            break;
        }
    } catch (const JsonDecodingError &) {
    }
    return 0;
}
