#!/usr/bin/env bash
# Measures the installed Windows program's start-up tune under Wine: the
# clip engine (its WASAPI output) against Qt's DirectShow backend, taking
# turns in every round, each run a fresh start of the program, in the
# check's private prefix and servers (tools/windows/check-setup.sh). Per
# run: the notes heard (check-tune's analysis), the first note's delay
# after its step counted from the click, the interval SD, each note's
# latency from its log line and the spread of the logged steps (the
# window's timer, which the output does not govern), and the program's CPU
# per sounding note from the click until the tune has rung out. With
# `:nodevice`, Wine has no audio driver (no sound device at all): only the
# steps and the CPU. Prints every run, then each figure's median
# [lowest, highest] per output; runs go to build/windows/check/bench/.
# Usage: tools/windows/bench-wine.sh [ROUNDS] [OUTPUT...]
#   ROUNDS: 5 by default; OUTPUT: engine, directshow, baseline (the engine
#   of the program folder PELLAVINE_BENCH_BASELINE names, another build of
#   tools/build-windows.sh, for a before and after in the same run), each
#   also with :nodevice (by default engine and directshow)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
rounds=${1:-5}
shift || true
outputs=("$@")
[ ${#outputs[@]} -gt 0 ] || outputs=(engine directshow)
source "$(dirname "$0")/check-program.sh"
check_tools
qt=$("$root/tools/windows/build-qt.sh" --print-prefix)
mapfile -t notes < <("$check_tune" notes)
sounding=$(printf '%s\n' "${notes[@]}" | grep -c -v '^0$')
bench=$check/bench
rm -rf "$bench"
mkdir -p "$bench"

# descendants PID: PID and every process under it.
descendants() { local child; echo "$1"; for child in $(pgrep -P "$1"); do descendants "$child"; done; }
# cpu_ms: CPU time of the program's process (user and system), in ms.
cpu_ms() {
    local pid
    for pid in $(descendants "$program"); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = pellavine.exe ] || continue
        awk -v ticks="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.0f\n", ($12 + $13) * 1000 / ticks }' "/proc/$pid/stat"
        return
    done
    echo nan
}

installed_target=$target
# A baseline is copied beside the installed program, under its own name.
if printf '%s\n' "${outputs[@]}" | grep -q '^baseline'; then
    [ -f "${PELLAVINE_BENCH_BASELINE-}/pellavine.exe" ] || fail "PELLAVINE_BENCH_BASELINE names no program folder"
    rm -rf "$drive/Pellavine baseline"
    cp -r "$PELLAVINE_BENCH_BASELINE" "$drive/Pellavine baseline"
fi

# play OUTPUT RUN: one run; appends its figures to $bench/runs.
play() {
    local output=$1 run=$bench/$2
    program_environment=()
    target=$installed_target
    [[ $output != baseline* ]] || target='C:\Pellavine baseline\pellavine.exe'
    case $output in
        directshow*)
            program_environment+=("WINEQT_PLUGIN_PATH=Z:$qt/plugins" WINEQT_MULTIMEDIA_PREFERRED_PLUGINS=directshow) ;;
    esac
    case $output in
        *:nodevice) program_environment+=("WINEDLLOVERRIDES=$WINEDLLOVERRIDES;winepulse.drv,winealsa.drv,wineoss.drv=") ;;
    esac
    start_program "$run.log"
    sleep 2
    local origin click cpu_before cpu_after
    if [[ $output != *:nodevice ]]; then
        record "$run.raw"
        sleep 0.5
    fi
    click=$(date +%s%N)
    xdotool mousemove --window "$window" 60 36 click 1
    cpu_before=$(cpu_ms)
    sleep "$(( (${#notes[@]} * 250 + 2500) / 1000 )).5"
    cpu_after=$(cpu_ms)
    close_program
    # The logged steps after the click, in ns.
    tr -d '\r' <"$run.log.times" | awk -v click="$click" '$1 > click && $2 ~ /^-?[0-9]+$/ { print $1 }' >"$run.steps"
    local heard=- first=- sd=- latency=- latency_sd=- window_sd
    window_sd=$(awk 'NR > 1 { d = ($1 - last) / 1e6; n++; s += d; q += d * d } { last = $1 }
        END { if (n > 1) printf "%.1f", sqrt((q - s * s / n) / (n - 1)); else print "-" }' "$run.steps")
    local step_ms
    step_ms=$(awk 'NR > 1 { n++; s += ($1 - last) / 1e6 } { last = $1 } END { if (n) printf "%.1f", s / n; else print "-" }' "$run.steps")
    if [[ $output != *:nodevice ]]; then
        kill "$recorder"
        origin=$(recording_origin "$run.raw")
        awk -v origin="$origin" '{ printf "%.1f\n", ($1 - origin) / 1e6 }' "$run.steps" >"$run.logged"
        "$check_tune" heard --logged "$run.logged" "$run.raw" "$(( (click - origin) / 1000000 ))" "${notes[@]}" \
            >"$run.heard" 2>&1 || true
        heard=$(sed -n 's/^heard \([0-9]*\) clips.* and \([0-9]*\) other.*/\1+\2/p' "$run.heard")
        first=$(sed -n 's/^beat: first note \(-\{0,1\}[0-9.]*\) ms after its step.*/\1/p' "$run.heard")
        sd=$(sed -n 's/.* mean, \([0-9.]*\) ms SD.*/\1/p' "$run.heard")
        latency=$(sed -n 's/^latency from the log line: .* median \(-\{0,1\}[0-9.]*\) ms.*/\1/p' "$run.heard")
        latency_sd=$(sed -n 's/^latency from the log line: .* ms, SD \([0-9.]*\) ms.*/\1/p' "$run.heard")
    fi
    local cpu=-
    [ "$cpu_before" = nan ] || [ "$cpu_after" = nan ] ||
        cpu=$(awk -v a="$cpu_before" -v b="$cpu_after" -v n="$sounding" 'BEGIN { printf "%.2f", (b - a) / n }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$output" "$2" "${heard:--}" "${first:--}" "${sd:--}" \
        "${latency:--}" "${latency_sd:--}" "$step_ms" "$window_sd" "$cpu" | tee -a "$bench/runs"
}

header='output\trun\theard+other\tfirst note after its step ms\tinterval SD ms\tlatency from log ms\tlatency SD ms\tstep ms\tstep SD ms\tprogram CPU ms/note'
printf "$header\n"
simsun on
for round in $(seq "$rounds"); do
    for output in "${outputs[@]}"; do
        play "$output" "${output/:/-}-$round"
    done
done
echo
echo "medians [lowest, highest] of $rounds rounds; all $sounding notes heard and nothing else in:"
for output in "${outputs[@]}"; do
    [[ $output != *:nodevice ]] || continue
    echo "$output: $(awk -F '\t' -v output="$output" -v want="$sounding+0" '$1 == output && $3 == want' "$bench/runs" |
        wc -l) of $rounds"
done
printf "$header\n" | cut -f 1,4-
for output in "${outputs[@]}"; do
    line=$output
    for column in 4 5 6 7 8 9 10; do
        line+=$'\t'$(awk -F '\t' -v output="$output" -v c="$column" '$1 == output && $c != "-" { print $c }' "$bench/runs" |
            sort -g | awk '{ v[NR] = $1 } END { if (!NR) { print "-"; exit }
                m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                printf "%.1f [%.1f, %.1f]", m, v[1], v[NR] }')
    done
    echo "$line"
done
mapfile -t exits <"$closes"
echo "closes: ${#exits[@]}; times x exit code: $(printf '%s\n' "${exits[@]}" | sort | uniq -c | awk '{ printf " %sx%s", $1, $2 }')"
