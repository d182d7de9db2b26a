#!/usr/bin/env bash
# Checks that the note arithmetic gives the same results in the 32-bit
# Windows program as on Linux: builds tools/arithmetic-table.cpp with the
# program's src/rules/scaledratio.cpp and src/rules/notes.cpp natively and with MinGW
# for 32-bit Windows, runs the Windows build under Wine and compares what
# the two print.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cross=i686-w64-mingw32-g++-posix
packages=(g++-mingw-w64-i686-posix wine wine32)

usage() {
    cat <<USAGE
Usage: tools/check-windows-arithmetic.sh [BUILD_DIR]

Builds tools/arithmetic-table.cpp with src/rules/scaledratio.cpp and
src/rules/notes.cpp twice, with the host's g++ and with $cross (a static 32-bit
Windows executable), in BUILD_DIR (default build/windows-arithmetic). Runs
both; the Windows one under Wine in a fresh Wine prefix. Each prints a table
of cases and a checksum over a million pseudo-random ones; the two outputs
must be the same, line for line. Wine's exit status is not trusted (a Wine
without 32-bit support exits 0 without running the program): only what the
program printed counts.

Installs what is missing (${packages[*]}, adding the i386 architecture
for wine32) with apt-get; needs root or sudo for that.
USAGE
}

case ${1-} in
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
esac
build=${1:-$root/build/windows-arithmetic}
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

step "compilers and Wine"
missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    started=$SECONDS
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -q
    $sudo apt-get install -y -q "${missing[@]}"
    echo "installed ${missing[*]} in $((SECONDS - started)) s"
else
    echo "already installed: ${packages[*]}"
fi

step "builds"
mkdir -p "$build"
flags=(-std=c++17 -O2 -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror
       -I "$root/src/rules" -I "$root/tests/shared" "$root/tools/arithmetic-table.cpp"
       "$root/src/rules/scaledratio.cpp" "$root/src/rules/notes.cpp" "$root/tests/shared/ratiocases.cpp")
g++ "${flags[@]}" -o "$build/arithmetic-table"
# Static, so that Wine needs none of MinGW's DLLs.
$cross "${flags[@]}" -static -o "$build/arithmetic-table.exe"
format=$(i686-w64-mingw32-objdump -f "$build/arithmetic-table.exe" | sed -n 's/.*file format //p')
[ "$format" = pei-i386 ] || fail "the Windows build is $format, not a 32-bit Windows executable"
echo "native: $(uname -m); Windows build: $format"

step "native run"
"$build/arithmetic-table" >"$build/native.txt"
cat "$build/native.txt"
# The build that serves as reference must itself be right.
for row in "5 37 37 -> 4 19" "1 125 1000 -> 7 -" "0 0 37 -> -2147483648 -2147483648"; do
    grep -qxF "$row" "$build/native.txt" || fail "the native build does not print \"$row\""
done

step "Windows build under Wine ($(wine --version))"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# A fresh prefix, without the .NET and browser installers it would offer;
# Windows ends lines with CR LF.
WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine "$build/arithmetic-table.exe" 2>"$build/wine-errors.txt" | tr -d '\r' >"$build/wine.txt" || true
cat "$build/wine.txt"
[ -s "$build/wine.txt" ] || fail "the Windows build printed nothing under Wine: $(cat "$build/wine-errors.txt")"

step "comparison"
diff -u --label native "$build/native.txt" --label wine "$build/wine.txt" \
    || fail "the 32-bit Windows build computes different notes"
printf '\nthe 32-bit Windows build prints the same %s lines as the native one\n' "$(wc -l <"$build/native.txt")"
