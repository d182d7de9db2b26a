# Sourced by each step of tools/check-windows.sh: where the build and the
# check's output are, how a step reports, and the private X server, sound
# server and 32-bit Wine prefix the steps share. tools/check-windows.sh
# starts them once and every step it runs reuses them
# (PELLAVINE_WINDOWS_CHECK names their folder); a step run alone starts its
# own and ends them when it ends.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/build/windows
check=$out/check
"$here/install-packages.sh"
mkdir -p "$check"

# at_exit COMMAND: runs COMMAND when the step ends, after those given later.
exit_commands=()
at_exit() { exit_commands=("$1" "${exit_commands[@]}"); }
run_exit_commands() { local command; for command in "${exit_commands[@]}"; do $command; done; }
trap run_exit_commands EXIT

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
failed() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }
step() { printf '\n== %s\n' "$*"; failures_before_step=$failures; }
# passed MESSAGE: says MESSAGE when nothing failed since the step began.
passed() { [ "$failures" != "$failures_before_step" ] || echo "$*"; }
# finish WHAT: the step's verdict.
finish() {
    [ "$failures" = 0 ] || fail "$failures checks failed: $1"
    echo "passes: $1"
}

if [ -z "${PELLAVINE_WINDOWS_CHECK-}" ] || [ ! -d "$PELLAVINE_WINDOWS_CHECK" ]; then
    PELLAVINE_WINDOWS_CHECK=$(mktemp -d)
    export PELLAVINE_WINDOWS_CHECK
    end_private_servers() {
        local pid
        WINEPREFIX=$PELLAVINE_WINDOWS_CHECK/wine wineserver -k 2>/dev/null || true
        for pid in $(cat "$PELLAVINE_WINDOWS_CHECK/pids" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
        wait 2>/dev/null || true
        rm -rf "$PELLAVINE_WINDOWS_CHECK"
    }
    at_exit end_private_servers
fi
session=$PELLAVINE_WINDOWS_CHECK

# private_x_server: a 1600 x 1200 X server without a window manager.
private_x_server() {
    if [ ! -s "$session/display" ]; then
        Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$session/display" 2>/dev/null &
        echo $! >>"$session/pids"
        for _ in $(seq 50); do [ -s "$session/display" ] && break; sleep 0.1; done
    fi
    export DISPLAY=:$(cat "$session/display")
}

# private_sound_server: the sound tests' private PulseAudio server, with one
# null sink, "rec", the default, whose monitor is recorded.
private_sound_server() {
    if [ ! -s "$session/sound-server" ]; then
        check_tools
        "$sound_server" >"$session/sound-server.starting" &
        echo $! >>"$session/pids"
        for _ in $(seq 100); do grep -q '^PULSE_SERVER=' "$session/sound-server.starting" && break; sleep 0.1; done
        mv "$session/sound-server.starting" "$session/sound-server"
    fi
    set -a
    source "$session/sound-server"
    set +a
    pactl info >/dev/null || fail "no private sound server"
}

# private_prefix: a 32-bit Wine prefix on the X server and sound server.
private_prefix() {
    private_x_server
    private_sound_server
    export WINEPREFIX=$session/wine WINEARCH=win32 WINEDEBUG=-all
    # No .NET or HTML engine to download; Qt's own log goes to standard error
    # (Wine hands the program QT_ variables only when spelt WINEQT_).
    export WINEDLLOVERRIDES="mscoree,mshtml=" WINEQT_FORCE_STDERR_LOGGING=1
    if [ ! -d "$WINEPREFIX" ]; then
        local started=$SECONDS
        wineboot -i >/dev/null 2>&1
        wineserver -w
        echo "$(wine --version), prefix made in $((SECONDS - started)) s; X $DISPLAY; $PULSE_SERVER"
    fi
}

# check_tools: builds, with the Linux build's rules and the tests' helpers,
# the tool that gives the notes and takes the recordings apart, and the
# sound server; sets check_tune and sound_server.
check_tools() {
    local native=$out/native
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
    cmake --build "$native" -j "$(nproc)" --target pellavine_check_tune pellavine_check_sound_server >/dev/null
    check_tune=$native/tools/windows/pellavine_check_tune
    sound_server=$native/tools/windows/pellavine_check_sound_server
}
