#!/usr/bin/env bash
# Cross-builds libmpg123, which decodes the clips, for 32-bit Windows with
# MinGW-w64 from Debian's own mpg123 source package (apt-get source, with
# Debian's patches), configured as Debian configures it for i386 (x86 code
# chosen at run time), as a DLL. The result is installed into a cache
# outside the clone, named after everything that shapes it (the source
# version, the configure flags, the compiler and this script), so that a
# second run only prints where it is.
# Usage: tools/windows/build-mpg123.sh [--print-prefix]
#   --print-prefix  prints the cached prefix (building it first if needed)
#                   and nothing else on standard output; the prefix holds
#                   bin/libmpg123-0.dll, include/, lib/ and lib/pkgconfig/.
# Environment: PELLAVINE_CACHE (default /var/cache/pellavine) holds the
# installed library; MPG123_BUILD_JOBS (default the number of cores) sets make -j.
set -euo pipefail
case ${1-} in
    --help|-h) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    --print-prefix) exec 3>&1 1>&2 ;;
    '') exec 3>/dev/null ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-packages.sh"

cache=${PELLAVINE_CACHE:-/var/cache/pellavine}
jobs=${MPG123_BUILD_JOBS:-$(nproc)}
host=i686-w64-mingw32

# Debian's own i386 choices (debian/rules), less what only its players use:
# the program needs the library alone, so no output modules and no network.
configure_flags=(
    --host=$host --enable-static=no --enable-shared --enable-lfs-alias
    --with-cpu=x86_dither
    --with-audio=dummy --disable-modules --enable-network=no
)

version=$(apt-cache showsrc mpg123 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)
[ -n "$version" ] || { echo "no mpg123 source package known to apt (is the deb-src entry there?)" >&2; exit 1; }
compiler=$($host-gcc-posix --version | head -n 1)
key=$( {
    echo "$version"
    printf '%s\n' "${configure_flags[@]}"
    echo "$compiler"
    cat "$0"
} | sha256sum | cut -c1-16)
prefix=$cache/mpg123-windows-$key

if [ -f "$prefix/.complete" ]; then
    echo "libmpg123 for Windows already built: $prefix"
    echo "$prefix" >&3
    exit 0
fi

work=${TMPDIR:-/var/tmp}/pellavine-mpg123-windows-$key
rm -rf "$work"
mkdir -p "$work/src" "$work/build"
echo "== mpg123 $version: unpack"
# Debian's mirror may lack the upstream signature the .dsc names, which
# makes apt-get source fail after fetching the rest: apt has checked each
# file it fetched against the signed index, so the tarballs are unpacked
# here as dpkg-source would, with Debian's patches in their order.
(cd "$work/src" && apt-get source -q --download-only "mpg123=$version" >"$work/fetch.log" 2>&1) || true
tarball() { find "$work/src" -maxdepth 1 -name "mpg123_*.$1.tar.*" ! -name '*.asc' -print -quit; }
orig=$(tarball orig)
debian=$(tarball debian)
[ -f "$orig" ] && [ -f "$debian" ] || { cat "$work/fetch.log" >&2; exit 1; }
tar -xf "$orig" -C "$work/src"
tree=$(echo "$work"/src/mpg123-*/)
tar -xf "$debian" -C "$tree"
sed -e 's/#.*//' -e '/^ *$/d' "$tree/debian/patches/series" | while read -r patch; do
    patch -d "$tree" -p1 --quiet --no-backup-if-mismatch <"$tree/debian/patches/$patch"
done

echo "== mpg123: configure, build and install (make -j$jobs)"
rm -rf "$prefix"
(cd "$work/build" && "$tree/configure" --prefix="$prefix" CC=$host-gcc-posix \
    "${configure_flags[@]}" >configure.log 2>&1) || { tail -n 40 "$work/build/configure.log" >&2; exit 1; }
make -C "$work/build" -s -j"$jobs" >"$work/build.log" 2>&1 || {
    grep -m 20 -B 2 -A 8 'error' "$work/build.log" >&2; exit 1; }
make -C "$work/build" -s install >>"$work/build.log" 2>&1
{
    echo "mpg123 $version"
    echo "compiler: $compiler"
    echo "configure: ${configure_flags[*]}"
} >"$prefix/pellavine-build.txt"
touch "$prefix/.complete"
rm -rf "$work" # kept after a failure, to look into
echo "libmpg123 for Windows built: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix" >&3
