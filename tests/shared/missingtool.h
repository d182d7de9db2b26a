#pragma once

#include <QTest>

// Under continuous integration every tool the tests use is installed.
inline bool underContinuousIntegration()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// For initTestCase(), where a tool the whole test needs is missing: the test
// is skipped, and CTest shows it so; under continuous integration it fails.
#define SKIP_FOR_MISSING_TOOL(why)                                                                 \
    do {                                                                                           \
        if (underContinuousIntegration())                                                          \
            QFAIL(why);                                                                            \
        QSKIP(why);                                                                                \
    } while (false)
