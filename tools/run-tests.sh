#!/usr/bin/env bash
# Builds the program and its tests twice, as shipped and under
# AddressSanitizer + UndefinedBehaviorSanitizer, and runs every test in both;
# between the two, runs the fuzz target, built by clang, for a minute.
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

run_suite() {
    local dir=$1; shift
    cmake -S "$root" -B "$dir" "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# What the fuzzer finds goes to the build directory, not to the seeds.
run_fuzzer() {
    local dir=$1
    cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DWITH_FUZZER=ON -DWITH_ASAN=ON -DBUILD_TESTING=OFF
    cmake --build "$dir" -j "$jobs" --target fuzz_profile
    mkdir -p "$dir/found"
    # One window serves every input, so libFuzzer's leak check after each
    # input is off; LeakSanitizer's check at exit still runs, and needs the
    # suppressions for the libraries' own one-time allocations, and full
    # stacks to tell them apart.
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=fast_unwind_on_malloc=0 \
        LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" \
        "$dir/fuzz/fuzz_profile" -max_total_time=60 -max_len=4096 -detect_leaks=0 \
        -artifact_prefix="$dir/" "$dir/found" "$root/fuzz/corpus"
}

# The benchmarks are built, so that they keep compiling, but not run.
run_suite "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_BENCHMARKS=ON
run_fuzzer "$root/build/fuzz"
run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DWITH_ASAN=ON
