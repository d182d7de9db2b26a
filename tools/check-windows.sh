#!/usr/bin/env bash
# Checks the Windows program of tools/build-windows.sh as a user and an
# admin would meet it, under Wine, on one private X server, sound server
# and 32-bit Wine prefix that its steps share, each step a script in
# tools/windows/ that also runs alone:
#   check-install.sh           the installer, run silently
#   check-window.sh            the window, started from its Start-menu shortcut
#   check-tunes.sh             Convert on the start-up text and a pasted one: notes logged and heard
#   check-scaling.sh           the window at 150 %
#   check-closes.sh            30 closes, each exiting 0
#   check-binaries.sh          file properties, manifest, icon, PE flags, signing
#   check-installer.sh         upgrades, the running program and uninstalls, in 32- and 64-bit prefixes
#   check-windowfree-tests.sh  the window-free tests, cross-built, under Wine through CTest
# Every step runs, and the check fails when one of them does.
# tools/windows/check-devices.sh (the sink removed and a new default,
# mid-tune) runs alone: the tune after a removed sink still runs dry in
# some runs, between Wine and PulseAudio as far as shown (HACKING.md,
# Windows checks).
# Screenshots, logs and recordings go to build/windows/check/.
# Usage: tools/check-windows.sh
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
windows=$(cd "$(dirname "$0")/windows" && pwd)
source "$windows/check-setup.sh"
rm -rf "$check"
mkdir -p "$check"
private_prefix

for name in install window tunes scaling closes binaries installer windowfree-tests; do
    "$windows/check-$name.sh" || failed "tools/windows/check-$name.sh"
done
[ "$failures" = 0 ] || fail "$failures of the steps failed"
echo "the Windows program passes under Wine"
