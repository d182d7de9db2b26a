#!/usr/bin/env bash
# Checks the installer and uninstaller of tools/build-windows.sh as an admin
# would meet them, under Wine, in a fresh 32-bit and a fresh 64-bit prefix
# (where the 32-bit program goes to "Program Files (x86)"), on a private X
# server:
#   - an older version (a fixture made here from the same program: version
#     0.9.0, with an old-only.dll and a mediaservice/old-plugin.dll the
#     current one does not ship) installs silently;
#   - while it runs, the current installer with /S exits non-zero and
#     changes nothing; so does its uninstaller; run without /S, the
#     installer asks for the program to be closed;
#   - once it is closed, the current installer replaces it: the folder holds
#     exactly the current program and its uninstaller, the uninstall entry
#     names the current version and its EstimatedSize, and the Start-menu
#     shortcut starts the program in the program folder;
#   - while the current program runs, its uninstaller changes nothing;
#   - once it is closed, the uninstaller leaves no file, folder, shortcut or
#     registry key behind.
# Logs go to build/windows/check/installer/.
# Usage: tools/windows/check-installer.sh [win32|win64]...  (default both)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-setup.sh"
logs=$check/installer
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(win32 win64)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/build/CMakeCache.txt")
setup=$out/pellavine-$version-win32-setup.exe
[ -f "$setup" ] || fail "no $setup: run tools/build-windows.sh"
rm -rf "$logs"
mkdir -p "$logs"
work=$(mktemp -d)
cleanup() {
    for prefix in "$work"/prefix-*; do WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; done
    rm -rf "$work"
}
at_exit cleanup

step "an older version to upgrade from"
old_version=0.9.0
cp -r "$out/pellavine" "$work/old"
cp "$work/old/platforms/qwindows.dll" "$work/old/old-only.dll"
# The program no longer ships a media service; older versions did.
mkdir -p "$work/old/mediaservice"
cp "$work/old/platforms/qwindows.dll" "$work/old/mediaservice/old-plugin.dll"
sed -e "s/^!define VERSION .*/!define VERSION \"$old_version\"/" \
    -e "s/^!define VERSION_FOUR_PART .*/!define VERSION_FOUR_PART \"$old_version.0\"/" \
    "$out/build/src/product.nsh" >"$work/old-product.nsh"
old_setup=$work/pellavine-$old_version-win32-setup.exe
"$here/installer/make-installer.sh" "$work/old" "$work/old-product.nsh" "$old_setup"
echo "$(basename "$old_setup"): the current program with old-only.dll and mediaservice/old-plugin.dll"

private_x_server
# No sound server: the program runs without one.
export PULSE_SERVER=unix:$work/no-sound-server WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellavine'

# registry_value NAME: the uninstall entry's NAME (a REG_DWORD in decimal).
registry_value() {
    local type value
    read -r type value < <(wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v name="$1" '$1 == name { $1 = ""; sub(/^ +/, ""); print }') || return 0
    if [ "$type" = REG_DWORD ]; then echo $((value)); else echo "$value"; fi
}
# snapshot: every file of the program folder and the Start menu with its
# checksum, and the uninstall entry.
snapshot() {
    (cd "$drive" && find "${folder#"$drive"/}" "${menu#"$drive"/}" -type f -exec md5sum {} + 2>/dev/null | sort -k 2)
    wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r' || true
}
# start_program NAME: starts the installed program, logging to NAME.log.
start_program() {
    wine "$folder/pellavine.exe" >"$logs/$arch-$1.log" 2>&1 &
    program=$!
    window=$(timeout 60 xdotool search --sync --name '^Pellavine$' | head -n 1) ||
        fail "$arch: no window of the installed program within 60 s"
}
close_program() {
    # (xdotool complains of the focus on an X server without a window manager)
    xdotool key --window "$window" alt+F4 2>/dev/null
    timeout 30 tail --pid="$program" -f /dev/null || { kill "$program"; failed "$arch: the program did not close"; }
    wait "$program" || true
}
# uninstaller_copies: the processes of uninstallers run from a temporary
# copy in this prefix.
uninstaller_copies() {
    local pid
    for pid in $(pgrep -f '\\~nsu[^\\]*\.tmp\\Un\.exe'); do
        grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
    done
    return 0
}
# wait_for_uninstaller_copy: waits until the copy an uninstaller run
# plainly hands over to (Un.exe in a temporary folder) has ended; the
# running program keeps Wine's server up, so wineserver -w would wait for it.
wait_for_uninstaller_copy() {
    local _
    for _ in $(seq 300); do
        uninstaller_copies | grep -q . || return 0
        sleep 0.1
    done
    failed "$arch: the uninstaller's copy still runs after 30 s"
}
# while_running WHAT COMMAND...: runs COMMAND while the program runs, which
# must leave the installation as it was; sets status to its exit status.
while_running() {
    local what=$1 before
    shift
    before=$(snapshot)
    status=0
    wine "$@" >>"$logs/$arch-while-running.log" 2>&1 || status=$?
    wait_for_uninstaller_copy
    if [ "$(snapshot)" = "$before" ]; then
        echo "$what while the program runs: exit $status, nothing changed"
    else
        failed "$arch: $what while the program runs (exit $status) changed the installation"
    fi
}
# refused WHAT COMMAND...: while_running, and COMMAND must exit non-zero.
refused() {
    while_running "$@"
    [ "$status" != 0 ] || failed "$arch: $1 while the program runs exits 0"
}
# asks_to_close: the installer, run while the program runs, not silently,
# asks for the program to be closed (a message box, far smaller than its
# pages); cancelled, it exits 2 and has changed nothing.
asks_to_close() {
    local before installer box size status=0
    before=$(snapshot)
    wine "$setup" >>"$logs/$arch-while-running.log" 2>&1 &
    installer=$!
    box=$(timeout 30 xdotool search --sync --name "^Pellavine $version Setup" | head -n 1) || true
    size=$(xwininfo -id "${box:-0}" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
    xwd -silent -id "${box:-0}" 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$logs/$arch-asks-to-close.png" || true
    [ -n "$box" ] && xdotool key --window "$box" Escape 2>/dev/null
    timeout 30 tail --pid="$installer" -f /dev/null || kill "$installer"
    wait "$installer" || status=$?
    if [ -n "$box" ] && (( ${size#*x} < 200 )) && [ "$status" = 2 ] && [ "$(snapshot)" = "$before" ]; then
        echo "the installer while the program runs: asks to close it ($size, $logs/$arch-asks-to-close.png); cancelled, exit 2, nothing changed"
    else
        failed "$arch: the installer while the program runs showed '${box:+a window of }$size', exited $status"
    fi
}
# in_place: the uninstaller's option to run where it is and wait, on the
# folder's short path (Wine's "wine" quotes an argument with spaces, and
# the uninstaller reads _?= only unquoted).
in_place() { echo "_?=$(winepath -s "$(winepath -w "$folder")")"; }
# installed_files: the program folder's files, as paths inside it.
installed_files() { (cd "$folder" && find . -type f | sed 's|^\./||' | sort); }
# shortcut_working_folder LNK: the "Start in" folder of a shell link.
shortcut_working_folder() {
    python3 - "$1" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
at = 0x4C
if flags & 0x01:  # HasLinkTargetIDList
    at += 2 + struct.unpack_from("<H", data, at)[0]
if flags & 0x02:  # HasLinkInfo
    at += struct.unpack_from("<I", data, at)[0]
unicode = flags & 0x80
for bit in (0x04, 0x08, 0x10):  # Name, RelativePath, WorkingDir
    if flags & bit:
        count = struct.unpack_from("<H", data, at)[0]
        size = count * (2 if unicode else 1)
        text = data[at + 2:at + 2 + size].decode("utf-16-le" if unicode else "mbcs")
        at += 2 + size
        if bit == 0x10:
            print(text.rstrip("\0"))
PYTHON
}

for arch in "${arches[@]}"; do
    step "$arch prefix"
    export WINEPREFIX=$work/prefix-$arch WINEARCH=$arch
    loader=wine
    [ "$arch" = win32 ] || loader=/usr/lib/wine/wine64
    "$loader" wineboot -i >/dev/null 2>&1
    wineserver -w
    drive=$WINEPREFIX/drive_c
    if [ "$arch" = win32 ]; then folder="$drive/Program Files/Pellavine"
    else folder="$drive/Program Files (x86)/Pellavine"; fi
    menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Pellavine"
    echo "$(wine --version), installing into ${folder#"$drive"/}"

    step "$arch: the older version, installed and running"
    wine "$old_setup" /S || fail "$arch: the older installer exited $?"
    [ -f "$folder/old-only.dll" ] && [ -f "$folder/mediaservice/old-plugin.dll" ] ||
        fail "$arch: the older version is not installed in $folder"
    start_program old
    refused "the installer /S" "$setup" /S
    asks_to_close
    # Run in place, the uninstaller's exit status is its own; run plainly, as
    # its uninstall entry runs it, it hands over to a copy and exits 0.
    refused "the uninstaller /S" "$folder/uninstall.exe" /S "$(in_place)"
    while_running "the uninstaller /S, as its entry runs it," "$folder/uninstall.exe" /S
    close_program

    step "$arch: the current version over the older one"
    wine "$setup" /S || failed "$arch: the installer exited $?"
    wineserver -w
    expected=$( (cd "$out/pellavine" && find . -type f | sed 's|^\./||'; echo uninstall.exe) | sort)
    [ "$(installed_files)" = "$expected" ] ||
        failed "$arch: after the upgrade the folder differs from the program (< missing, > left over):" \
            "$(diff <(echo "$expected") <(installed_files) | grep '^[<>]' | xargs)"
    [ "$(registry_value DisplayVersion)" = "$version" ] ||
        failed "$arch: the uninstall entry names version '$(registry_value DisplayVersion)'"
    # Windows shows it as the program's size: its files' bytes, in KB.
    size=$(( ($(find "$folder" -type f -printf '%s+') 0) / 1024 ))
    estimated=$(registry_value EstimatedSize)
    [ "$estimated" = "$size" ] ||
        failed "$arch: EstimatedSize '$estimated' KB, the folder holds $size KB"
    start_in=$(shortcut_working_folder "$menu/Pellavine.lnk")
    [ "$start_in" = "$(winepath -w "$folder")" ] || failed "$arch: the shortcut starts in '$start_in'"
    passed "$(installed_files | wc -l) files, none of the older version's own; version $(registry_value DisplayVersion);" \
         "EstimatedSize $estimated KB; the shortcut starts in $start_in"

    step "$arch: the current version, running and uninstalled"
    start_program current
    refused "the uninstaller /S" "$folder/uninstall.exe" /S "$(in_place)"
    close_program
    wine "$folder/uninstall.exe" /S
    # The uninstaller copies itself away and runs from there: wait for it.
    wineserver -w
    left=$(find "$folder" "$menu" 2>/dev/null || true)
    [ -z "$left" ] || failed "$arch: left after uninstall: $left"
    if wine reg query "$uninstall_key" >/dev/null 2>&1; then failed "$arch: the uninstall entry is left"; fi
    passed "nothing left: no program folder, no shortcut, no uninstall entry"
    wineserver -k
done

[ "$failures" = 0 ] || fail "$failures installer checks failed"
echo "the installer and uninstaller pass in ${arches[*]}"
