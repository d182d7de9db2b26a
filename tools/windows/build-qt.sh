#!/usr/bin/env bash
# Cross-builds the Qt 5.15 that the Windows program links: Debian's own
# qtbase and qtmultimedia sources (apt-get source), with the patches in
# qt-patches/ beside this script, for 32-bit Windows with MinGW-w64 (POSIX
# threads), as shared DLLs. Only the parts the program and its window-free
# tests load are built. The result is installed into a cache outside the
# clone, named after everything that shapes it, so that a second run only
# prints where it is. Two runs at once take turns (a lock file beside the
# cache's prefix): the second finds what the first built.
# Usage: tools/windows/build-qt.sh [--print-prefix]
#   --print-prefix  prints the cached prefix and nothing else on standard
#                   output, or fails when it is not built; it never builds.
# Environment: PELLAVINE_CACHE (default /var/cache/pellavine) holds the
# installed Qt; QT_BUILD_JOBS (default the number of cores) sets make -j.
set -euo pipefail
print_only=false
case ${1-} in
    --help|-h) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    --print-prefix) print_only=true ;;
    '') ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-packages.sh" >&2
started=$SECONDS

cache=${PELLAVINE_CACHE:-/var/cache/pellavine}
jobs=${QT_BUILD_JOBS:-$(nproc)}
patches=$here/qt-patches

# Everything the program does not load is left out: SQL, XML, D-Bus,
# OpenGL, printing, image-format plugins, network bearers, touch input.
# Debian's cleaned source has no bundled sqlite nor wintab.
configure_flags=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=i686-w64-mingw32-
    -release -shared -opensource -confirm-license
    -nomake examples -nomake tests
    -no-dbus -no-icu -no-openssl -no-opengl -no-feature-vulkan
    -qt-zlib -qt-libpng -no-libjpeg -no-gif -no-freetype -qt-harfbuzz -qt-pcre
    -no-feature-sql -no-feature-xml
    -no-feature-printer -no-feature-imageformatplugin
    -no-feature-bearermanagement -no-feature-tuiotouch -no-feature-direct2d
    -no-feature-tabletevent
)

# Debian lists its source versions; the prefix's name holds qtbase's
# version, the flags, qtbase's patches and the compiler, and a stamp in it
# qtmultimedia's version and patches, so a change to any of them builds
# anew what it shapes.
shopt -s nullglob
version() { apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1; }
qtbase_version=$(version qtbase-opensource-src)
qtmultimedia_version=$(version qtmultimedia-opensource-src)
[ -n "$qtbase_version" ] && [ -n "$qtmultimedia_version" ] || {
    echo "no Qt source packages known to apt (is the deb-src entry there?)" >&2
    exit 1
}
compiler=$(i686-w64-mingw32-g++-posix --version | head -n 1)
key=$( {
    echo "$qtbase_version"
    printf '%s\n' "${configure_flags[@]}"
    echo "$compiler"
    cat /dev/null "$patches"/qtbase-*.patch
} | sha256sum | cut -c1-16)
multimedia_key=$( {
    echo "$qtmultimedia_version"
    cat /dev/null "$patches"/qtmultimedia-*.patch
} | sha256sum | cut -c1-16)
prefix=$cache/qt-windows-$key
built() {
    [ -f "$prefix/.qtbase-complete" ] &&
        [ "$(cat "$prefix/.qtmultimedia-complete" 2>/dev/null)" = "$multimedia_key" ]
}

if $print_only; then
    built || { echo "Qt for Windows is not built in $prefix: run $0" >&2; exit 1; }
    echo "$prefix"
    exit 0
fi
mkdir -p "$cache"
exec 9>"$prefix.lock"
flock 9 || { echo "cannot lock $prefix.lock" >&2; exit 1; }
if built; then
    echo "Qt for Windows already built: $prefix ($(du -sh "$prefix" | cut -f1)," \
         "checked in $((SECONDS - started)) s)"
    exit 0
fi

work=${TMPDIR:-/var/tmp}/pellavine-qt-windows-$key
rm -rf "$work"
mkdir -p "$work/src" "$work/bin"

# Qt's mkspec calls the compiler by its plain cross name; this makes that
# name the POSIX-threads compiler whichever one the system's alternative
# points to.
for tool in gcc g++; do
    ln -s "/usr/bin/i686-w64-mingw32-$tool-posix" "$work/bin/i686-w64-mingw32-$tool"
done
export PATH=$work/bin:$PATH

cpu_seconds() { awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat; }
ticks=$(getconf CLK_TCK)
unpack() { # package version patch-prefix
    (cd "$work/src" && apt-get source -q "$1=$2" >/dev/null 2>&1)
    local tree
    tree=$(echo "$work"/src/"$1"-*/)
    for patch in "$patches/$3"-*.patch; do
        echo "applying $(basename "$patch")" >&2
        patch -d "$tree" -p1 --quiet --no-backup-if-mismatch <"$patch"
    done
    echo "$tree"
}

if [ ! -f "$prefix/.qtbase-complete" ]; then
    echo "== qtbase $qtbase_version: configure"
    rm -rf "$prefix"
    mkdir -p "$prefix" "$work/qtbase"
    qtbase_src=$(unpack qtbase-opensource-src "$qtbase_version" qtbase | tail -n 1)
    # configure builds qmake first, in parallel only when told by MAKEFLAGS.
    (cd "$work/qtbase" && MAKEFLAGS=-j$jobs "$qtbase_src/configure" -prefix "$prefix" \
        "${configure_flags[@]}" >configure.log 2>&1) || {
        tail -n 40 "$work/qtbase/configure.log" >&2; exit 1; }
    echo "== qtbase: build and install (make -j$jobs)"
    make -C "$work/qtbase" -s -j"$jobs" >"$work/qtbase.log" 2>&1 || {
        grep -m 20 -B 2 -A 8 'error' "$work/qtbase.log" >&2; exit 1; }
    make -C "$work/qtbase" -s -j"$jobs" install >>"$work/qtbase.log" 2>&1
    touch "$prefix/.qtbase-complete"
fi

echo "== qtmultimedia $qtmultimedia_version: build and install (make -j$jobs)"
rm -f "$prefix/.qtmultimedia-complete"
mkdir -p "$work/qtmultimedia"
qtmultimedia_src=$(unpack qtmultimedia-opensource-src "$qtmultimedia_version" qtmultimedia | tail -n 1)
(cd "$work/qtmultimedia" && "$prefix/bin/qmake" "$qtmultimedia_src" \
    >"$work/qtmultimedia.log" 2>&1) || {
    tail -n 40 "$work/qtmultimedia.log" >&2; exit 1; }
make -C "$work/qtmultimedia" -s -j"$jobs" sub-src >>"$work/qtmultimedia.log" 2>&1 || {
    grep -m 20 -B 2 -A 8 'error' "$work/qtmultimedia.log" >&2; exit 1; }
make -C "$work/qtmultimedia/src" -s -j"$jobs" install >>"$work/qtmultimedia.log" 2>&1
echo "$multimedia_key" >"$prefix/.qtmultimedia-complete"

cpu=$(( $(cpu_seconds) / ticks ))
{
    echo "qtbase $qtbase_version, qtmultimedia $qtmultimedia_version"
    echo "compiler: $compiler"
    echo "configure: ${configure_flags[*]}"
    echo "patches: $(cd "$patches" && echo *.patch)"
    echo "last build: $((SECONDS - started)) s wall, $cpu s CPU, make -j$jobs"
} >"$prefix/pellavine-build.txt"
rm -rf "$work" # kept after a failure, to look into
cat "$prefix/pellavine-build.txt"
echo "Qt for Windows built: $prefix ($(du -sh "$prefix" | cut -f1))"
