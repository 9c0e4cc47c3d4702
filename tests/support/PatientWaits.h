#pragma once

#include <QtTest>

// Waits for what the machine's speed decides. A sanitized test on a loaded machine can need many
// seconds for a step that takes milliseconds alone, longer than the 5 s of Qt Test's QTRY_
// macros; these give up after `patientWait`. A wait that succeeds returns at once, so only a
// failing one takes longer to report. The waits of tests/support use the same figure. A wait
// meant to be short (that something does not happen within a moment) keeps Qt's macro with a
// timeout of its own.
inline constexpr int patientWait = 60000; // milliseconds

#define CRM_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, patientWait)
#define CRM_TRY_VERIFY2(expr, messageExpression)                                                   \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, patientWait)
#define CRM_TRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, patientWait)
