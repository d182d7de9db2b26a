#!/usr/bin/env bash
# A step of tools/check-windows.sh: the installer of tools/build-windows.sh
# run with /S in the shared 32-bit prefix puts the program folder's files in
# "Program Files\Pellavine", a Start-menu shortcut that starts its
# pellavine.exe, and an uninstall entry.
# Usage: tools/windows/check-install.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-setup.sh"

setups=("$out"/pellavine-*-win32-setup.exe)
[ -f "${setups[0]}" ] || fail "no installer in $out: run tools/build-windows.sh first"
setup=${setups[-1]}
private_prefix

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
    failed "the installed files differ from the program folder"
[ -f "$menu/Pellavine.lnk" ] || fail "no Start-menu shortcut"
wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || failed "no uninstall entry"
# The shortcut's target, as Windows reads it from the link's local path.
target=$(strings -a "$menu/Pellavine.lnk" | grep -m 1 -i '^[a-z]:\\.*\.exe$')
[ "$(realpath "$(winepath -u "$target" 2>/dev/null)")" = "$(realpath "$folder/pellavine.exe")" ] ||
    failed "the shortcut points to $target"
passed "installed $(find "$folder" -type f | wc -l) files; the shortcut starts $target"
finish "the silent install"
