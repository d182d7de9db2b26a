#!/usr/bin/env bash
# A step of tools/check-windows.sh: at 150 % display scaling (LogPixels 144)
# the installed program's window has 1.5 device pixels for each of its
# 694 x 613 logical ones; its screenshot goes to
# build/windows/check/window-150.png.
# Usage: tools/windows/check-scaling.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-program.sh"

# log_pixels DPI: the display's resolution as Windows' display settings set it.
log_pixels() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
    wineserver -w
}

step "150 % display scaling"
simsun on
log_pixels 144
at_exit "log_pixels 96"
start_program "$check/scaling.log"
sleep 2
size=$(client_size)
screenshot window-150
close_program
# 694 x 613 logical pixels, at 1.5 device pixels each.
[ "$size" = 1041x920 ] || [ "$size" = 1041x919 ] || failed "client area at 150 %: $size, not 1041x920"
passed "client area $size; $check/window-150.png"
finish "150 % display scaling"
