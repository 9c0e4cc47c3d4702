#pragma once

#include "platform/LocalizedError.h"

// The outcome of work that its owner cancelled (a sign-out during a sign-in, a closed window).
// It is never a failure to report: whoever cancelled has already moved on, so callers drop it
// silently. Kept apart from time-outs and transport failures on purpose.
class CancellationError : public LocalizedError {
public:
    QString localizedDescription() const override;
};
