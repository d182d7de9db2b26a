#!/usr/bin/env bash
# A step of tools/check-windows.sh: the window-free tests that
# tools/build-windows.sh cross-built, run under Wine through CTest in the
# shared prefix, on every core.
# Usage: tools/windows/check-windowfree-tests.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-setup.sh"

step "the window-free tests under Wine"
[ -d "$out/build/tests" ] || fail "no cross-built tests: run tools/build-windows.sh"
private_prefix
# The tests find Qt's, libmpg123's and MinGW's DLLs where they were built.
qt=$("$here/build-qt.sh" --print-prefix)
mpg123=$("$here/build-mpg123.sh" --print-prefix)
runtime=$(dirname "$(i686-w64-mingw32-g++-posix -print-libgcc-file-name)")
WINEPATH="$(winepath -w "$qt/bin");$(winepath -w "$mpg123/bin");$(winepath -w "$runtime");$(winepath -w /usr/i686-w64-mingw32/lib)"
export WINEPATH
ctest --test-dir "$out/build" --output-on-failure -j "$(nproc)" || failed "window-free tests under Wine"
finish "the window-free tests under Wine"
