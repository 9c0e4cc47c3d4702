/*
 * Reads one template from its JSON object; both members are required.
 */
#include "AnalysisTemplate.h"

AnalysisTemplate AnalysisTemplate::decode(const JsonReader &reader) {
    return {reader.string(QStringLiteral("id")), reader.string(QStringLiteral("title"))};
}
