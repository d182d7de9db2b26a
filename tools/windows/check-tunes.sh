#!/usr/bin/env bash
# A step of tools/check-windows.sh: Convert in the installed program, on the
# start-up text and on a pasted one, logs every note as the Linux build's
# rules give them, plays each clip once, whole and in order, with nothing
# else heard on the sound server, and leaves the bar full. Screenshots and
# recordings go to build/windows/check/.
# Usage: tools/windows/check-tunes.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-program.sh"

step "the notes, as the Linux build's rules give them"
check_tools
# A pasted text with a rest, a blank line, a line of wide characters and
# the longest line last.
printf '%s\n' 'int main()' '{' '' '    // 转换每一行' '    return 0;' '}' \
    '// the longest line of this text, which plays the top note' >"$check/pasted.txt"
truncate -s -1 "$check/pasted.txt" # no empty line after the last
mapfile -t default_notes < <("$check_tune" notes)
mapfile -t pasted_notes < <("$check_tune" notes "$check/pasted.txt")
echo "start-up text: ${default_notes[*]}"
echo "pasted text: ${pasted_notes[*]}"

# pixel SCREENSHOT X Y: the colour there.
pixel() { pngtopnm "$check/$1.png" | pnmcut -left "$2" -top "$3" -width 1 -height 1 | pnmnoraw | tail -n 1 | xargs; }
# bar_full SCREENSHOT: the bar's right end has the colour of its start, the
# colour it fills with, which it had not before Convert.
bar_full() {
    [ "$(pixel "$1" 645 36)" = "$(pixel "$1" 130 36)" ] &&
        [ "$(pixel "$1" 645 36)" != "$(pixel window 645 36)" ]
}

step "Convert on the start-up text and on a pasted text"
simsun on
start_program "$check/tunes.log"
sleep 2
screenshot window
echo "the window with SimSun: $check/window.png"
# The engine plays every clip once, on its beat, in one stream: each play
# must be heard whole, and a sound that is none of the clips fails it.
convert "$check/tunes.log" "$check/default.raw" "${default_notes[@]}" ||
    failed "the start-up tune's notes were not heard"
screenshot default-played
bar_full default-played || failed "the bar is not full after the start-up tune"
xclip -selection clipboard -i "$check/pasted.txt"
xdotool mousemove --window "$window" 300 300 click 1 key --window "$window" ctrl+a ctrl+v
sleep 1
convert "$check/tunes.log" "$check/pasted.raw" "${pasted_notes[@]}" ||
    failed "the pasted text's notes were not heard"
screenshot pasted-played
bar_full pasted-played || failed "the bar is not full after the pasted text"
close_program
finish "Convert on both texts"
