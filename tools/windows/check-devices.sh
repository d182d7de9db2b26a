#!/usr/bin/env bash
# A step of tools/check-windows.sh: the installed program's sound outlives
# its device. Under Wine the device is the sound server's sink: mid-tune
# the sink it plays on is removed and, a second later, a new one becomes
# the default, on which the rest of that tune is heard from 2 s after it
# came on; then, mid-tune, another sink becomes the default. After each,
# the next tune is heard whole on the new default sink, every clip in
# order and nothing else. The sound server is left with its one sink, rec,
# the default.
# Usage: tools/windows/check-devices.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-program.sh"

# add_sink NAME: a null sink as the sound server's own. A null sink that no
# client has asked a latency of renders two seconds at a time, so one just
# made reads nothing of a stream for up to 2 s (the program's stream on it
# then queued in full while Wine went on writing, and the notes were lost);
# recorded in 5 ms blocks and suspended and resumed at once, it starts
# again from now in those blocks, as a sound card plays at once.
add_sink() {
    pactl load-module module-null-sink sink_name="$1" rate=44100 channels=2 >/dev/null
    recorded_sink=$1 record "$check/$1-added.raw"
    pactl suspend-sink "$1" 1
    pactl suspend-sink "$1" 0
}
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
# The sink taken away 3 s into the tune, the new one there a second later:
# the output looks for a device once a second, so the notes from 6 s on
# (step 23, the first at 250 ms) are heard on it.
sink_removed() { remove_sink rec; sleep 1; add_sink rec; pactl set-default-sink rec; }
back_from_step=23
default_changed() { add_sink other; pactl set-default-sink other; }

step "the device removed and a new default, and a new default device"
check_tools
mapfile -t notes < <("$check_tune" notes)
simsun on
start_program "$check/devices.log"
sleep 2
mid_tune sink_removed
kill "$recorder"
recording_origin "$check/rec-added.raw" >/dev/null
"$check_tune" heard --from-step "$back_from_step" "$check/rec-added.raw" 0 "${notes[@]}" ||
    failed "the tune during which the sink was removed was not heard on the new one once it was there"
convert "$check/devices.log" "$check/after-removed.raw" "${notes[@]}" ||
    failed "the tune after the sink was removed was not heard on the new one"
mid_tune default_changed
kill "$recorder"
recorded_sink=other convert "$check/devices.log" "$check/after-default.raw" "${notes[@]}" ||
    failed "the tune after the default sink changed was not heard on it"
pactl set-default-sink rec
remove_sink other
close_program
finish "the device removed and a new default device"
