#!/usr/bin/env bash
# A step of tools/check-windows.sh: the installed program, started, playing
# a tune and closed with Alt+F4, exits 0 every time, 30 times counting the
# closes of the steps before it in the same check.
# Usage: tools/windows/check-closes.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-program.sh"

step "closing"
simsun on
# A tune played, then the window closed, is where the players' teardown
# went wrong.
while [ "$(cat "$closes" 2>/dev/null | wc -l)" -lt 30 ]; do
    start_program "$check/close-$(( $(cat "$closes" 2>/dev/null | wc -l) + 1 )).log"
    sleep 1
    xdotool mousemove --window "$window" 60 36 click 1
    sleep 1.5
    close_program
done
mapfile -t exits <"$closes"
echo "exit codes of ${#exits[@]} runs: ${exits[*]}"
for status in "${exits[@]}"; do
    [ "$status" = 0 ] || { failed "a close exited $status"; break; }
done
finish "closing"
