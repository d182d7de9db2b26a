#pragma once

#include "headless.h"

#include <benchmark/benchmark.h>

// The body of Google Benchmark's own main(), once the toolkit is up.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
