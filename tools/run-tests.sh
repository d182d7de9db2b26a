#!/usr/bin/env bash
# Builds the program and its tests twice, as shipped and under
# AddressSanitizer + UndefinedBehaviorSanitizer, and runs every test in both.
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

run_suite "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DWITH_ASAN=ON
