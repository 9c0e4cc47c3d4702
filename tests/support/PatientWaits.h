#pragma once

#include <QtTest>

// Waits for what the machine's speed decides. A sanitized test on a loaded machine can need many
// seconds for a step that takes milliseconds alone, longer than the 5 s of Qt Test's QTRY_
// macros; these give up after `patientWait`. A wait that succeeds returns at once, so only a
// failing one takes longer to report. The waits of tests/support use the same figure. A wait
// meant to be short (that something does not happen within a moment) keeps Qt's macro with a
// timeout of its own.
inline constexpr int patientWait = 60000; // milliseconds

// Waits until `condition` holds, for `patientWait` at most, and tells whether it holds. Once the
// current test row has failed it waits no more: the first failed check is the row's account, and
// each later wait would only add a minute before the report.
template <typename Condition>
bool patientlyWaitFor(Condition condition) {
    if (QTest::currentTestFailed())
        return condition();
    return QTest::qWaitFor(condition, patientWait);
}

// Unlike Qt's QTRY_ macros, a check that fails is reported when the wait runs out, not after
// waiting twice as long again to tell how late the condition came; like them, a failed check
// returns from the test function.
#define CRM_TRY_VERIFY(expr)                                                                       \
    do {                                                                                           \
        (void)patientlyWaitFor([&] { return bool(expr); });                                        \
        QVERIFY(expr);                                                                             \
    } while (false)
#define CRM_TRY_VERIFY2(expr, messageExpression)                                                   \
    do {                                                                                           \
        (void)patientlyWaitFor([&] { return bool(expr); });                                        \
        QVERIFY2(expr, messageExpression);                                                         \
    } while (false)
#define CRM_TRY_COMPARE(expr, expected)                                                            \
    do {                                                                                           \
        (void)patientlyWaitFor([&] { return (expr) == (expected); });                              \
        QCOMPARE(expr, expected);                                                                  \
    } while (false)
