# Sourced by the steps of tools/check-windows.sh that run the installed
# program in the shared prefix (tools/windows/check-install.sh installs it
# there when it is not yet): starting it from its Start-menu shortcut's
# target, closing it, measuring and photographing its window.
source "$(dirname "${BASH_SOURCE[0]}")/check-setup.sh"
private_prefix
drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/Pellavine"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Pellavine"
[ -f "$folder/pellavine.exe" ] || "$here/check-install.sh" || fail "the program is not installed"
# The shortcut's target, as Windows reads it from the link's local path.
target=$(strings -a "$menu/Pellavine.lnk" | grep -m 1 -i '^[a-z]:\\.*\.exe$')

# Wine 8 asks PulseAudio for requests of 0.02 ms, so the null sink, which has
# no latency of its own, runs at 0.5 ms and runs dry whenever Wine's 10 ms
# feeding thread is a little late, and Wine then writes silence into the
# stream; 100 ms gives Wine's device a buffer as a sound card's would be.
wine_device_latency() { PULSE_LATENCY_MSEC=100 "$@"; }

# What start_program adds to the program's environment (NAME=VALUE...).
program_environment=()
# stamp_lines LOG: writes its input to LOG as it comes, and to LOG.times
# each line after the moment it came, in ns of the realtime clock.
stamp_lines() {
    perl -MTime::HiRes=time -e 'open my $log, ">", $ARGV[0] or die "$ARGV[0]: $!";
        open my $times, ">", "$ARGV[0].times" or die "$ARGV[0].times: $!";
        $log->autoflush(1); $times->autoflush(1);
        while (<STDIN>) { my $at = time; print $log $_; printf $times "%.0f %s", $at * 1e9, $_; }' "$1"
}

# start_program LOG: starts the shortcut's target, its output to LOG and
# LOG.times (stamp_lines); sets program and window.
start_program() {
    wine_device_latency env "${program_environment[@]}" wine "$target" > >(stamp_lines "$1") 2>&1 &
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
# the session's closes (124 when it did not end within 30 s, with the
# threads' stacks in check/hang-N.txt).
closes=$session/closes
close_program() {
    xdotool key --window "$window" alt+F4
    local status=0
    if ! timeout 30 tail --pid="$program" -f /dev/null; then
        timeout 60 winedbg --command "bt all" >"$check/hang-$(cat "$closes" 2>/dev/null | wc -l).txt" 2>&1 || true
        kill "$program"
        status=124
    fi
    wait "$program" || [ "$status" = 124 ] || status=$?
    echo "$status" >>"$closes"
}
# notes_logged LOG: the numbers the program logged, one a line.
notes_logged() { tr -d '\r' <"$1" | grep -xE -- '-?[0-9]+' || true; }

# The sound server's sink that record and convert take.
recorded_sink=rec
# record FILE: records the monitor of the sound server's sink
# `recorded_sink` into FILE until killed, and then writes to FILE.origin
# when its first frame was captured (ns, realtime clock): the earliest of
# each block's arrival less the length of all sound up to its end. Blocks
# of 5 ms keep the null sink's own blocks short: with 50 ms ones Wine's
# device, fed 10 ms at a time, ran dry within each tune here. Sets
# recorder.
record() {
    rm -f "$1.origin"
    parec --device="$recorded_sink.monitor" --raw --format=s16le --rate=44100 --channels=2 --latency-msec=5 > >(
        perl -MTime::HiRes=time -e 'open my $out, ">", $ARGV[0] or die "$ARGV[0]: $!"; binmode STDIN;
            my ($bytes, $origin) = (0, undef);
            while (my $got = sysread STDIN, my $block, 65536) {
                my $at = time; $bytes += $got; print $out $block;
                my $first = $at - $bytes / (44100 * 4);
                $origin = $first if !defined $origin || $first < $origin;
            }
            close $out; open my $o, ">", "$ARGV[0].origin.part" or die; printf $o "%.0f\n", $origin * 1e9;
            close $o; rename "$ARGV[0].origin.part", "$ARGV[0].origin";' "$1") &
    recorder=$!
}

# recording_origin FILE: FILE.origin once the recorder, killed, wrote it.
recording_origin() {
    for _ in $(seq 50); do [ -s "$1.origin" ] && break; sleep 0.1; done
    cat "$1.origin"
}

# convert LOG RECORDING NOTE...: clicks Convert, records `recorded_sink`
# until the tune has rung out, checks the notes logged, and fails when the
# notes heard differ. Needs check_tools.
convert() {
    local log=$1 recording=$2
    shift 2
    local logged_before
    logged_before=$(notes_logged "$log" | wc -l)
    record "$recording"
    sleep 0.5
    local click origin
    click=$(date +%s%N)
    xdotool mousemove --window "$window" 60 36 click 1
    # Every step 250 ms, then the last clip rings for about 2 s.
    sleep "$(( ($# * 250 + 2500) / 1000 )).5"
    kill "$recorder"
    origin=$(recording_origin "$recording")
    local logged
    logged=$(notes_logged "$log" | tail -n +"$((logged_before + 1))" | xargs)
    [ "$logged" = "$*" ] || failed "logged notes: $logged; expected: $*"
    echo "logged the $# notes"
    "$check_tune" heard "$recording" "$(( (click - origin) / 1000000 ))" "$@"
}

client_size() { xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
screenshot() { xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$check/$1.png"; }

# Without SimSun, Wine gives the sample a face of its own choosing, which
# among Debian's fonts may be DejaVu Math TeX Gyre, whose tall math line
# height sets the lines 2.5 times apart. Windows with SimSun
# shows it; a CJK font from Debian takes its name here.
simsun() {
    local replacements='HKCU\Software\Wine\Fonts\Replacements'
    case $1 in
        on) wine reg add "$replacements" /v SimSun /d 'WenQuanYi Micro Hei' /f >/dev/null ;;
        off) wine reg delete "$replacements" /v SimSun /f >/dev/null 2>&1 || true ;;
    esac
    wineserver -w
}
