#!/usr/bin/env bash
# A step of tools/check-windows.sh: the installed program's sound outlives
# its device. Under Wine the device is the sound server's sink: mid-tune
# the sink it plays on is removed and, a second later, a new one becomes
# the default; then, mid-tune, another sink becomes the default. After
# each, the next tune is heard whole on the new default sink, every clip in
# order and nothing else. The sound server is left with its one sink, rec,
# the default.
# Usage: tools/windows/check-devices.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-program.sh"

# add_sink NAME: a null sink as the sound server's own.
add_sink() { pactl load-module module-null-sink sink_name="$1" rate=44100 channels=2 >/dev/null; }
# remove_sink NAME: unloads the module that made it.
remove_sink() {
    pactl unload-module "$(pactl list short modules | awk -v sink="sink_name=$1" '$0 ~ sink { print $1; exit }')"
}

# mid_tune COMMAND...: clicks Convert, runs COMMAND 3 s into the tune and
# waits for the tune to ring out.
mid_tune() {
    xdotool mousemove --window "$window" 60 36 click 1
    sleep 3
    "$@"
    sleep "$(( (${#notes[@]} * 250 - 500) / 1000 )).5"
}
sink_removed() { remove_sink rec; sleep 1; add_sink rec; pactl set-default-sink rec; }
default_changed() { add_sink other; pactl set-default-sink other; }

step "the device removed and a new default, and a new default device"
check_tools
mapfile -t notes < <("$check_tune" notes)
simsun on
start_program "$check/devices.log"
sleep 2
mid_tune sink_removed
convert "$check/devices.log" "$check/after-removed.raw" "${notes[@]}" ||
    failed "the tune after the sink was removed was not heard on the new one"
mid_tune default_changed
recorded_sink=other convert "$check/devices.log" "$check/after-default.raw" "${notes[@]}" ||
    failed "the tune after the default sink changed was not heard on it"
pactl set-default-sink rec
remove_sink other
close_program
finish "the device removed and a new default device"
