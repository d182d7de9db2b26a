#!/usr/bin/env bash
# A step of tools/check-windows.sh: the installed program's window, started
# from its Start-menu shortcut in a prefix without SimSun, is titled
# Pellavine and has a 694 x 613 client area; its screenshot goes to
# build/windows/check/window-without-simsun.png.
# Usage: tools/windows/check-window.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-program.sh"

step "the window, in a prefix without SimSun"
simsun off
start_program "$check/window.log"
sleep 2 # lets the editor's text lay out
size=$(client_size)
[ "$size" = 694x613 ] || failed "client area $size, not 694x613"
screenshot window-without-simsun
close_program
passed "client area $size; $check/window-without-simsun.png"
finish "the window"
