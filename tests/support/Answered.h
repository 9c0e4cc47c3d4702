#pragma once

#include "PatientWaits.h"
#include "controller/EditAnswer.h"

#include <QString>
#include <QTest>

#include <optional>

// The message an edit answered, once it is known: a write runs in the background and answers
// on a later turn of the event loop. A write that never answers fails the comparison.
inline std::optional<QString> answered(const EditAnswer &answer) {
    if (!patientlyWaitFor([&] { return answer.isReady(); }))
        return QStringLiteral("(no answer)");
    return answer.message();
}
