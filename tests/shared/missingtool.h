#pragma once

#include <QTest>

// Under continuous integration every tool the tests use is installed.
inline bool underContinuousIntegration()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// For initTestCase(), where a tool the whole test needs is missing: the test
// is skipped, and CTest shows it so; under continuous integration it fails.
// CTest can show only a whole test as skipped, so elsewhere it fails too.
#define SKIP_FOR_MISSING_TOOL(why)                                                                 \
    do {                                                                                           \
        if (qstrcmp(QTest::currentTestFunction(), "initTestCase") != 0)                            \
            QFAIL("a missing tool is found in initTestCase: " why);                                \
        if (underContinuousIntegration())                                                          \
            QFAIL(why);                                                                            \
        QSKIP(why);                                                                                \
    } while (false)
