#pragma once

#include "AnalysisIdentity.h"

#include "platform/BeneathPath.h"

#include <QHashFunctions>

// One meeting's "Analysis" folder seen by one user: the key of jobs, feedback and listings.
struct AnalysisContext {
    // Compared by its path as written; writes into it go below the library root without
    // following links.
    BeneathPath folder;
    AnalysisIdentity identity;

    friend bool operator==(const AnalysisContext &, const AnalysisContext &) = default;
    friend size_t qHash(const AnalysisContext &context, size_t seed = 0) {
        return qHashMulti(seed, context.folder, context.identity);
    }
};
