#!/usr/bin/env bash
# Checks what Windows and its users read from the built program and its
# installer, without running them: the file properties (VERSIONINFO) of
# pellavine.exe and of the installer, with the project's version; the
# manifest pellavine.exe carries (asInvoker, the supported Windows versions,
# Common Controls 6, per-monitor DPI awareness as Qt sets it); its icon's
# nine images; the PE flags of the program and every DLL (large address
# aware, ASLR, DEP); and that a certificate signs the program and the
# installer (a throwaway one made here).
# Usage: tools/windows/check-binaries.sh  (after tools/build-windows.sh)
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
source "$(dirname "$0")/check-setup.sh"

exe=$out/pellavine/pellavine.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/build/CMakeCache.txt")
setup=$out/pellavine-$version-win32-setup.exe
[ -f "$exe" ] && [ -f "$setup" ] || { echo "FAIL: no $exe or $setup: run tools/build-windows.sh" >&2; exit 1; }
work=$(mktemp -d)
remove_work() { rm -rf "$work"; }
at_exit remove_work

# version_value FILE KEY: the value of KEY among FILE's version strings.
version_value() {
    wrestool -x --raw --type=16 "$1" | strings -el -n 1 | sed -n "/^$2\$/{n;p;q}"
}
# fixed_version FILE: the file and product versions of FILE's fixed
# version info, as "A.B.C.D A.B.C.D".
fixed_version() {
    local words
    words=($(wrestool -x --raw --type=16 "$1" | od -An -v -tx4 -w4 | awk 'found && ++n <= 5 { print } $1 == "feef04bd" { found = 1 }'))
    printf '%d.%d.%d.%d %d.%d.%d.%d\n' $((0x${words[1]} >> 16)) $((0x${words[1]} & 0xffff)) \
        $((0x${words[2]} >> 16)) $((0x${words[2]} & 0xffff)) $((0x${words[3]} >> 16)) $((0x${words[3]} & 0xffff)) \
        $((0x${words[4]} >> 16)) $((0x${words[4]} & 0xffff))
}
# expect_version FILE KEY VALUE...: each KEY's version string is its VALUE.
expect_version() {
    local file=$1 key value
    shift
    while [ $# -gt 0 ]; do
        key=$1 value=$2
        shift 2
        [ "$(version_value "$file" "$key")" = "$value" ] ||
            failed "$(basename "$file"): $key is '$(version_value "$file" "$key")', not '$value'"
    done
}

step "file properties of pellavine.exe and of the installer (version $version)"
for file in "$exe" "$setup"; do
    [ "$(fixed_version "$file")" = "$version.0 $version.0" ] ||
        failed "$(basename "$file"): fixed file and product versions $(fixed_version "$file")"
    expect_version "$file" ProductName Pellavine CompanyName "Pellavine developers" \
        LegalCopyright "Copyright (c) 2026 Pellavine developers" FileVersion "$version" ProductVersion "$version"
done
expect_version "$exe" FileDescription Pellavine OriginalFilename pellavine.exe
expect_version "$setup" FileDescription "Pellavine $version Setup" OriginalFilename "$(basename "$setup")"
for file in "$exe" "$setup"; do
    echo "$(basename "$file"): $(fixed_version "$file" | cut -d ' ' -f 1);" \
        "$(for key in FileDescription CompanyName LegalCopyright OriginalFilename; do
               printf '%s "%s" ' "$key" "$(version_value "$file" "$key")"; done)"
done

step "the manifest of pellavine.exe"
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml"
python3 - "$work/manifest.xml" <<'PYTHON' || failed "the manifest of pellavine.exe"
import sys, xml.etree.ElementTree as ET
v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
compat = "{urn:schemas-microsoft-com:compatibility.v1}"
ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
root = ET.parse(sys.argv[1]).getroot()
found = {
    "execution level": [e.get("level") for e in root.iter(v3 + "requestedExecutionLevel")],
    "supported Windows": sorted(e.get("Id") for e in root.iter(compat + "supportedOS")),
    "Common Controls": [(e.get("name"), e.get("version"), e.get("publicKeyToken"))
                        for e in root.iter(v1 + "assemblyIdentity")],
    "dpiAware": [e.text for e in root.iter(ws2005 + "dpiAware")],
    "dpiAwareness": [e.text for e in root.iter(ws2016 + "dpiAwareness")],
}
expected = {
    "execution level": ["asInvoker"],
    # Windows 10 and 11, 8.1, 7, 8
    "supported Windows": sorted(["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                 "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"]),
    "Common Controls": [("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df")],
    # Qt 5.15 asks Windows for per-monitor awareness (version 1) itself.
    "dpiAware": ["true/pm"],
    "dpiAwareness": ["PerMonitor"],
}
bad = [f"{k}: {found[k]}, not {expected[k]}" for k in expected if found[k] != expected[k]]
print("\n".join(bad) or "asInvoker; Windows 7, 8, 8.1, 10/11; Common Controls 6; DPI awareness true/pm, PerMonitor")
sys.exit(1 if bad else 0)
PYTHON

step "the icon of pellavine.exe"
wrestool -x --type=14 --name=IDI_ICON1 "$exe" >"$work/icon.ico"
sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 --bit-depth=32 .*/\1/p' | sort -n | xargs)
[ "$sizes" = "16 20 24 32 40 48 64 200 256" ] || failed "IDI_ICON1 holds the 32-bit sizes '$sizes'"
passed "IDI_ICON1: $sizes px, 32-bit"

step "PE flags"
# flags FILE FIELD: the value of FIELD in FILE's PE header, as a number.
flags() { echo $(( 0x$(i686-w64-mingw32-objdump -p "$1" | awk -v f="$2" '$1 == f { sub(/^0x/, "", $2); print $2 }') )); }
(( $(flags "$exe" Characteristics) & 0x20 )) || failed "pellavine.exe is not large address aware"
binaries=0
while IFS= read -r -d '' binary; do
    dll_flags=$(flags "$binary" DllCharacteristics)
    # 0x40: ASLR (dynamic base); 0x100: DEP (NX compatible)
    (( (dll_flags & 0x140) == 0x140 )) || failed "${binary#"$out"/}: DllCharacteristics $(printf 0x%x "$dll_flags")"
    binaries=$((binaries + 1))
done < <(find "$out/pellavine" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
passed "pellavine.exe large address aware; ASLR and DEP in all $binaries executables and DLLs"

step "signing with a certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Pellavine check" \
    -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
echo secret >"$work/password"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout "file:$work/password" \
    -out "$work/cert.p12"
export PELLAVINE_SIGN_PKCS12=$work/cert.p12 PELLAVINE_SIGN_PASSWORD_FILE=$work/password
mkdir "$work/folder"
cp "$exe" "$work/folder/"
"$here/sign.sh" "$work/folder/pellavine.exe"
"$here/installer/make-installer.sh" "$work/folder" "$out/build/src/product.nsh" "$work/signed-installer.exe"
for file in "$work/folder/pellavine.exe" "$work/signed-installer.exe"; do
    osslsigncode verify -CAfile "$work/cert.pem" -in "$file" >"$work/verify" 2>&1 &&
        grep -q 'Subject: /CN=Pellavine check' "$work/verify" ||
        failed "$(basename "$file") is not signed by the certificate: $(tail -n 3 "$work/verify")"
done
[ "$(version_value "$work/folder/pellavine.exe" ProductVersion)" = "$version" ] ||
    failed "the signed pellavine.exe lost its file properties"
passed "pellavine.exe and an installer made with the certificate carry its verified signature"

[ "$failures" = 0 ] || { echo "FAIL: $failures checks failed" >&2; exit 1; }
echo "the Windows program's files pass"
