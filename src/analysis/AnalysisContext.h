#pragma once

#include "AnalysisIdentity.h"

#include <QHashFunctions>
#include <QString>

// One meeting's "Analysis" folder seen by one user: the key of jobs, feedback and listings.
struct AnalysisContext {
    QString folder; // compared as written
    AnalysisIdentity identity;

    friend bool operator==(const AnalysisContext &, const AnalysisContext &) = default;
    friend size_t qHash(const AnalysisContext &context, size_t seed = 0)
    {
        return qHashMulti(seed, context.folder, context.identity);
    }
};
