#!/usr/bin/env bash
# Makes the NSIS installer of a program folder. The installer copies exactly
# the folder's files, and the uninstaller removes exactly those, deepest
# folders last.
# Usage: tools/windows/installer/make-installer.sh FOLDER PRODUCT_NSH SETUP_EXE
#   FOLDER       the program folder (pellavine.exe and what it loads)
#   PRODUCT_NSH  product.nsh, made by CMake: version, publisher, copyright
#   SETUP_EXE    the installer to write
# Environment: PELLAVINE_SIGN_PKCS12, as for tools/windows/sign.sh, signs the
# installer and its uninstaller.
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
[ $# = 3 ] || { sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
folder=$(cd "$1" && pwd)
product=$(realpath "$2")
setup=$(realpath -m "$3")
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT

(cd "$folder" && find . -mindepth 1 -type d | sed 's|^\./||' | sort) >"$lists/dirs"
(cd "$folder" && find . -type f | sed 's|^\./||' | sort) >"$lists/files"
previous=
while read -r file; do
    dir=$(dirname "$file")
    if [ "$dir" != "$previous" ]; then
        if [ "$dir" = . ]; then target='$INSTDIR'; else target="\$INSTDIR\\${dir//\//\\}"; fi
        echo "SetOutPath \"$target\""
        previous=$dir
    fi
    echo "File \"$folder/$file\""
done <"$lists/files" >"$lists/install.nsh"
{
    sed 's|/|\\|g; s|.*|Delete "$INSTDIR\\&"|' "$lists/files"
    sort -r "$lists/dirs" | sed 's|/|\\|g; s|.*|RMDir "$INSTDIR\\&"|'
} >"$lists/uninstall.nsh"

signing=()
if [ -n "${PELLAVINE_SIGN_PKCS12-}" ]; then
    # makensis signs from its own folder.
    PELLAVINE_SIGN_PKCS12=$(realpath "$PELLAVINE_SIGN_PKCS12")
    [ -z "${PELLAVINE_SIGN_PASSWORD_FILE-}" ] || PELLAVINE_SIGN_PASSWORD_FILE=$(realpath "$PELLAVINE_SIGN_PASSWORD_FILE")
    export PELLAVINE_SIGN_PKCS12 PELLAVINE_SIGN_PASSWORD_FILE
    signing=(-DSIGN="$root/tools/windows/sign.sh")
fi
makensis -V2 -DPRODUCT="$product" -DICON="$root/resources/icons/pellavine.ico" \
    -DFILES="$lists" -DOUTFILE="$setup" -DSETUP_NAME="$(basename "$setup")" "${signing[@]}" \
    "$here/pellavine.nsi"
