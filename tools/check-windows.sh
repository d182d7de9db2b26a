#!/usr/bin/env bash
# Checks the Windows program as a user would meet it, under Wine, on a
# private X server, sound server and Wine prefix: the installer from
# tools/build-windows.sh run silently, the program started from its
# Start-menu shortcut, its window (title, size, look at 100 % and 150 %),
# Convert on the start-up text and on a pasted one (the notes logged and
# heard, the bar at its end) and 30 closes that must each exit 0. Then the
# files' properties, manifest, icon and flags
# (tools/windows/check-binaries.sh); upgrades, the running program and
# silent uninstalls, which must leave nothing behind, in 32- and 64-bit
# prefixes (tools/windows/check-installer.sh); and finally the window-free
# tests, cross-built, run under Wine through ctest.
# Screenshots, logs and recordings go to build/windows/check/.
# Usage: tools/check-windows.sh
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/windows
check=$out/check
"$root/tools/windows/install-packages.sh"

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
failures=0
failed() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

setups=("$out"/pellavine-*-win32-setup.exe)
[ -f "${setups[0]}" ] || fail "no installer in $out: run tools/build-windows.sh first"
setup=${setups[-1]}
rm -rf "$check"
mkdir -p "$check"

step "the notes, as the Linux build's rules give them"
native=$out/native
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$native" -j "$(nproc)" --target pellavine_check_tune >/dev/null
check_tune=$native/tools/windows/pellavine_check_tune
# A pasted text with a rest, a blank line, a line of wide characters and
# the longest line last.
printf '%s\n' 'int main()' '{' '' '    // 转换每一行' '    return 0;' '}' \
    '// the longest line of this text, which plays the top note' >"$check/pasted.txt"
truncate -s -1 "$check/pasted.txt" # no empty line after the last
mapfile -t default_notes < <("$check_tune" notes)
mapfile -t pasted_notes < <("$check_tune" notes "$check/pasted.txt")
echo "start-up text: ${default_notes[*]}"
echo "pasted text: ${pasted_notes[*]}"

step "private X server, sound server and Wine prefix"
work=$(mktemp -d)
pids=()
cleanup() {
    WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

mkdir -p "$work/pulse"
export PULSE_RUNTIME_PATH=$work/pulse PULSE_STATE_PATH=$work/pulse
export PULSE_SERVER=unix:$work/pulse/native
HOME=$work pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=no --log-level=error \
    -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=rec rate=44100 channels=2" \
    -L "module-always-sink" &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink rec

export WINEPREFIX=$work/wine WINEARCH=win32 WINEDEBUG=-all
# No .NET or HTML engine to download; Qt's own log goes to standard error
# (Wine hands the program QT_ variables only when spelt WINEQT_).
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEQT_FORCE_STDERR_LOGGING=1
# Wine 8 asks PulseAudio for requests of 0.02 ms, so the null sink, which has
# no latency of its own, runs at 0.5 ms and runs dry whenever Wine's 10 ms
# feeding thread is a little late, and Wine then writes silence into the
# stream; 100 ms gives Wine's device a buffer as a sound card's would be.
wine_device_latency() { PULSE_LATENCY_MSEC=100 "$@"; }
started=$SECONDS
wineboot -i >/dev/null 2>&1
wineserver -w
echo "$(wine --version), prefix made in $((SECONDS - started)) s; X $DISPLAY; $PULSE_SERVER"

step "silent install ($(basename "$setup"))"
wine "$setup" /S
wineserver -w
drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/Pellavine"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Pellavine"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellavine'
[ -f "$folder/pellavine.exe" ] || fail "nothing installed in $folder"
diff <(cd "$out/pellavine" && find . -type f | sort) \
     <(cd "$folder" && find . -type f ! -name uninstall.exe | sort) ||
    fail "the installed files differ from the program folder"
[ -f "$menu/Pellavine.lnk" ] || fail "no Start-menu shortcut"
wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry"
# The shortcut's target, as Windows reads it from the link's local path.
target=$(strings -a "$menu/Pellavine.lnk" | grep -m 1 -i '^[a-z]:\\.*\.exe$')
[ "$(realpath "$(winepath -u "$target" 2>/dev/null)")" = "$(realpath "$folder/pellavine.exe")" ] ||
    fail "the shortcut points to $target"
echo "installed $(find "$folder" -type f | wc -l) files; the shortcut starts $target"

# start_program LOG: starts the shortcut's target; sets program and window.
start_program() {
    wine_device_latency wine "$target" >"$1" 2>&1 &
    program=$!
    # xdotool's --sync gives up on a window that goes while it looks (the
    # last run's, or Wine's own): looked for again instead, for 30 s.
    local tries
    window=
    for tries in $(seq 60); do
        window=$(xdotool search --name '^Pellavine$' 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.5
    done
    [ -n "$window" ] || fail "no window titled Pellavine within 30 s: $(tr -d '\r' <"$1" | tail -n 5)"
}
# close_program: closes the window as Alt+F4 does; adds its exit status to
# exits (124 when it did not end within 30 s, with the threads' stacks in
# check/hang-N.txt).
exits=()
close_program() {
    xdotool key --window "$window" alt+F4
    local status=0
    if ! timeout 30 tail --pid="$program" -f /dev/null; then
        timeout 60 winedbg --command "bt all" >"$check/hang-${#exits[@]}.txt" 2>&1 || true
        kill "$program"
        status=124
    fi
    wait "$program" || [ "$status" = 124 ] || status=$?
    exits+=("$status")
}
client_size() { xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
screenshot() { xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$check/$1.png"; }
# notes_logged LOG: the numbers the program logged, one a line.
notes_logged() { tr -d '\r' <"$1" | grep -xE -- '-?[0-9]+' || true; }

step "the window, in a prefix without SimSun"
start_program "$check/run-1.log"
sleep 2 # lets the editor's text lay out
size=$(client_size)
[ "$size" = 694x613 ] || failed "client area $size, not 694x613"
screenshot window-without-simsun
close_program
echo "client area $size; $check/window-without-simsun.png"

# Without SimSun, Wine gives the sample a face of its own choosing, which
# among Debian's fonts may be DejaVu Math TeX Gyre, whose tall math line
# height sets the lines 2.5 times apart. Windows with SimSun
# shows it; a CJK font from Debian takes its name here.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v SimSun /d 'WenQuanYi Micro Hei' /f >/dev/null
wineserver -w

# convert LOG RECORDING NOTE...: clicks Convert, records the sound server
# until the tune has rung out, checks the notes logged, and fails when the
# notes heard differ.
convert() {
    local log=$1 recording=$2
    shift 2
    local logged_before
    logged_before=$(notes_logged "$log" | wc -l)
    parec --device=rec.monitor --raw --format=s16le --rate=44100 --channels=2 \
        --latency-msec=50 >"$recording" &
    local recorder=$! recording_started
    recording_started=$(date +%s%N)
    sleep 0.5
    local click=$(( ($(date +%s%N) - recording_started) / 1000000 ))
    xdotool mousemove --window "$window" 60 36 click 1
    # Every step 250 ms, then the last clip rings for about 2 s.
    sleep "$(( ($# * 250 + 2500) / 1000 )).5"
    kill "$recorder"
    wait "$recorder" 2>/dev/null || true
    local logged
    logged=$(notes_logged "$log" | tail -n +"$((logged_before + 1))" | xargs)
    [ "$logged" = "$*" ] || failed "logged notes: $logged; expected: $*"
    echo "logged the $# notes"
    "$check_tune" heard "$recording" "$click" "$@"
}

# pixel SCREENSHOT X Y: the colour there.
pixel() { pngtopnm "$check/$1.png" | pnmcut -left "$2" -top "$3" -width 1 -height 1 | pnmnoraw | tail -n 1 | xargs; }
# bar_full SCREENSHOT: the bar's right end has the colour of its start, the
# colour it fills with, which it had not before Convert.
bar_full() {
    [ "$(pixel "$1" 645 36)" = "$(pixel "$1" 130 36)" ] &&
        [ "$(pixel "$1" 645 36)" != "$(pixel window 645 36)" ]
}

step "Convert on the start-up text and on a pasted text"
start_program "$check/run-2.log"
sleep 2
screenshot window
echo "the window with SimSun: $check/window.png"
# The engine plays every clip once, on its beat, in one stream: each play
# must be heard whole, and a sound that is none of the clips fails it.
convert "$check/run-2.log" "$check/default.raw" "${default_notes[@]}" ||
    failed "the start-up tune's notes were not heard"
screenshot default-played
bar_full default-played || failed "the bar is not full after the start-up tune"
xclip -selection clipboard -i "$check/pasted.txt"
xdotool mousemove --window "$window" 300 300 click 1 key --window "$window" ctrl+a ctrl+v
sleep 1
convert "$check/run-2.log" "$check/pasted.raw" "${pasted_notes[@]}" ||
    failed "the pasted text's notes were not heard"
screenshot pasted-played
bar_full pasted-played || failed "the bar is not full after the pasted text"
close_program

step "150 % display scaling"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
wineserver -w
start_program "$check/run-3.log"
sleep 2
size=$(client_size)
screenshot window-150
close_program
# 694 x 613 logical pixels, at 1.5 device pixels each.
[ "$size" = 1041x920 ] || [ "$size" = 1041x919 ] || failed "client area at 150 %: $size, not 1041x920"
echo "client area $size; $check/window-150.png"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
wineserver -w

step "closing"
# A tune played, then the window closed, is where the players' teardown
# went wrong; the first runs above count too.
while [ ${#exits[@]} -lt 30 ]; do
    run=$(( ${#exits[@]} + 1 ))
    start_program "$check/run-$run.log"
    sleep 1
    xdotool mousemove --window "$window" 60 36 click 1
    sleep 1.5
    close_program
done
echo "exit codes of ${#exits[@]} runs: ${exits[*]}"
for status in "${exits[@]}"; do
    [ "$status" = 0 ] || { failed "a close exited $status"; break; }
done

# The silent uninstall, after the program ran, is check-installer.sh's, in
# both prefixes.
"$root/tools/windows/check-binaries.sh" || failed "the program's and the installer's files"
"$root/tools/windows/check-installer.sh" || failed "upgrade, running program and uninstall in 32- and 64-bit prefixes"

step "the window-free tests under Wine"
if [ -d "$out/build/tests" ]; then
    # The tests find Qt's, libmpg123's and MinGW's DLLs where they were built.
    qt=$("$root/tools/windows/build-qt.sh" --print-prefix)
    mpg123=$("$root/tools/windows/build-mpg123.sh" --print-prefix)
    runtime=$(dirname "$(i686-w64-mingw32-g++-posix -print-libgcc-file-name)")
    export WINEPATH="$(winepath -w "$qt/bin");$(winepath -w "$mpg123/bin");$(winepath -w "$runtime");$(winepath -w /usr/i686-w64-mingw32/lib)"
    ctest --test-dir "$out/build" --output-on-failure -j "$(nproc)" || failed "window-free tests under Wine"
else
    failed "no cross-built tests: run tools/build-windows.sh"
fi

[ "$failures" = 0 ] || fail "$failures checks failed"
echo "the Windows program passes under Wine"
