#pragma once

#include <QtTest>

// Every test includes this through the tests' precompiled header. Qt Test's QTRY_ macros give
// up after 5 s, which a sanitized test on a loaded machine can need for a single step; a wait that
// succeeds still returns at once, so only a failing one takes longer to report.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 60000)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 60000)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 60000)
