#!/usr/bin/env bash
# Builds the 32-bit Windows program on Linux: Qt for Windows from
# tools/windows/build-qt.sh (cached after its first run), the program and
# its window-free tests (for ctest under Wine) cross-compiled with
# MinGW-w64, and from them, in build/windows/:
#   pellavine/                        the program with every DLL and plugin it loads
#   pellavine-VERSION-win32.zip       that folder, zipped
#   pellavine-VERSION-win32-setup.exe its installer (NSIS)
# Usage: tools/build-windows.sh
#   (--tests, which the tests once needed, is still accepted)
# Environment: PELLAVINE_SIGN_PKCS12 names the publisher's certificate
# (with PELLAVINE_SIGN_PASSWORD_FILE and PELLAVINE_SIGN_TIMESTAMP_URL, see
# tools/windows/sign.sh): pellavine.exe, the installer and its uninstaller
# are then signed with it.
set -euo pipefail
case ${1-} in
    --help|-h) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    --tests|'') ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/windows/build-qt.sh"
qt=$("$root/tools/windows/build-qt.sh" --print-prefix)
mpg123=$("$root/tools/windows/build-mpg123.sh" --print-prefix)
out=$root/build/windows
build=$out/build
folder=$out/pellavine
mingw=i686-w64-mingw32

echo "== the program"
# CMake keeps the Qt it found: a build against another Qt starts afresh.
if ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$qt" "$build/CMakeCache.txt" 2>/dev/null; then
    rm -rf "$build"
fi
# pkg-config finds the Windows libmpg123 and nothing of the Linux system's.
PKG_CONFIG_LIBDIR=$mpg123/lib/pkgconfig PKG_CONFIG_PATH= \
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/tools/windows/mingw-w64-i686.cmake" \
    -DCMAKE_PREFIX_PATH="$qt;$mpg123" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

echo "== the program folder"
rm -rf "$folder"
mkdir -p "$folder"
cp "$build/src/pellavine.exe" "$folder/"
gather_plugins() {
    # Qt loads its plugins at run time, so nothing imports them: the Windows
    # platform and the styles. The players' media service is the program's
    # own, built in, and plays through WASAPI: none of Qt's media service or
    # audio plugins is loaded.
    mkdir "$folder/platforms"
    cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
    cp -r "$qt/plugins/styles" "$folder/"
}
gather_plugins
# Every DLL the program and its plugins import, and what those import in
# turn, from Qt and the MinGW run time; Windows' own DLLs are found nowhere
# here and stay out.
search=("$qt/bin" "$mpg123/bin" "$(dirname "$($mingw-g++-posix -print-libgcc-file-name)")" "/usr/$mingw/lib")
imports() { $mingw-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
find_dll() {
    local dir found
    for dir in "${search[@]}"; do
        found=$(find "$dir" -maxdepth 1 -iname "$1" -print -quit)
        [ -n "$found" ] && { echo "$found"; return; }
    done
    return 0
}
queue=("$folder/pellavine.exe" "$folder"/*/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
    binary=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(imports "$binary"); do
        [ -n "$(find "$folder" -maxdepth 1 -iname "$dll")" ] && continue
        source=$(find_dll "$dll")
        [ -n "$source" ] || continue
        cp "$source" "$folder/"
        queue+=("$folder/$(basename "$source")")
    done
done
# Debian's MinGW run time carries its debugging symbols.
find "$folder" -iname '*.exe' -o -iname '*.dll' | xargs $mingw-strip --strip-unneeded
(cd "$folder" && find . -type f | sort | sed 's|^\./||')
echo "$(du -sh "$folder" | cut -f1) in $(find "$folder" -type f | wc -l) files"

if [ -n "${PELLAVINE_SIGN_PKCS12-}" ]; then
    "$root/tools/windows/sign.sh" "$folder/pellavine.exe"
    echo "signed pellavine.exe"
fi

echo "== the zip"
zip_file=$out/pellavine-$version-win32.zip
rm -f "$zip_file"
(cd "$out" && zip -qr9 "$zip_file" pellavine)
echo "$zip_file ($(du -h "$zip_file" | cut -f1))"

echo "== the installer"
setup=$out/pellavine-$version-win32-setup.exe
"$root/tools/windows/installer/make-installer.sh" "$folder" "$build/src/product.nsh" "$setup"
echo "$setup ($(du -h "$setup" | cut -f1))"
