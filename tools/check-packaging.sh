#!/usr/bin/env bash
# Checks that the program ships as a desktop program: the menu entry and the
# AppStream data validate, the icons match their SVG source, the Windows icon
# resource compiles and carries the stated icon, and the Debian package
# builds, passes lintian, installs, runs (also on a headless Wayland
# compositor, where the window must name its menu entry) and removes cleanly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
id=io.github.pellavine.Pellavine
font_alias=/etc/fonts/conf.d/65-pellavine-simsun.conf
windows_icon="--icon --index=1 --width=200 --height=200 --bit-depth=32 --palette-size=0"

usage() {
    cat <<USAGE
Usage: tools/check-packaging.sh [BUILD_DIR]

Validates resources/linux/$id.desktop (desktop-file-validate) and
$id.metainfo.xml (appstreamcli validate --no-net); checks that
resources/icons matches what tools/make-icon renders from the SVG; checks
that resources/icons/pellavine.ico holds one 200 x 200 32-bit image and that
src/pellavine.rc compiles with i686-w64-mingw32-windres into a resource that
carries it as IDI_ICON1. Then builds the program in BUILD_DIR
(default build/package) with the prefix /usr, makes the .deb with
cpack -G DEB, checks its contents, runs lintian on it (errors and warnings
fail), installs it with apt-get, runs the installed pellavine headless for
5 s, runs it on a headless Weston and checks that its window's Wayland app
id is $id (skipped where weston or qtwayland5 is missing, unless CI=true),
and removes the package again (an already installed pellavine is removed
too). Needs root or sudo.
USAGE
}

case ${1-} in
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
esac
build=${1:-$root/build/package}
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
installed_by_us=
weston_pid=
cleanup() {
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null || true
    fi
    if [ -n "$installed_by_us" ] && dpkg -s pellavine >/dev/null 2>&1; then
        $sudo apt-get remove -y pellavine >/dev/null
    fi
    # A developer's own copy of the font alias (tools/install-deps.sh) goes back.
    if [ -e "$work/font-alias" ] && [ ! -e "$font_alias" ]; then
        $sudo cp -P "$work/font-alias" "$font_alias"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
# desktop_key FILE KEY: the first value of KEY in a .desktop file
desktop_key() { sed -n "s/^$2=//p" "$1" | head -n 1; }
# pixels IMAGE: the pixels with alpha of a PNG or .ico, to compare images
# rather than files, which another PNG encoder would write differently
pixels() {
    case $1 in
        *.ico) icotool -x -o - "$1" | pngtopam -alphapam ;;
        *) pngtopam -alphapam "$1" ;;
    esac
}

cd "$root"

step "menu entry and AppStream data validate"
desktop-file-validate "resources/linux/$id.desktop"
appstreamcli validate --no-net "resources/linux/$id.metainfo.xml"

step "icons are rendered from the current SVG"
tools/make-icon "$work/icons"
rendered=$(cd "$work/icons" && find . -type f -printf '%P\n' | sort)
[ "$rendered" = "$(cd resources/icons && find . -type f ! -name '*.svg' -printf '%P\n' | sort)" ] \
    || fail "resources/icons does not hold exactly what tools/make-icon renders"
for file in $rendered; do
    cmp -s <(pixels "$work/icons/$file") <(pixels "resources/icons/$file") \
        || fail "resources/icons/$file is stale: run tools/make-icon"
done

step "Windows icon holds one 200 x 200 32-bit image"
[ "$(icotool -l resources/icons/pellavine.ico)" = "$windows_icon" ] \
    || fail "pellavine.ico: $(icotool -l resources/icons/pellavine.ico)"

step "Windows resource script compiles and carries IDI_ICON1"
# No MinGW compiler is needed: the host preprocessor serves windres, and a
# bare executable around the compiled resource lets wrestool read it back.
i686-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-DRC_INVOKED \
    -I resources/icons -O coff -o "$work/pellavine.res.o" src/pellavine.rc
i686-w64-mingw32-ld --subsystem windows --entry 0 -o "$work/resources.exe" "$work/pellavine.res.o"
wrestool -x --type=14 --name=IDI_ICON1 "$work/resources.exe" >"$work/IDI_ICON1.ico"
[ "$(icotool -l "$work/IDI_ICON1.ico")" = "$windows_icon" ] \
    || fail "the executable's IDI_ICON1 is not the 200 x 200 32-bit icon"

step "Debian package builds"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/deb"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/deb"
deb=$(echo "$build"/deb/pellavine_*.deb)
[ -f "$deb" ] || fail "no .deb in $build/deb"

step "package contents and dependencies"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/files"
cat "$work/files"
expected=(/usr/bin/pellavine
          "/usr/share/applications/$id.desktop"
          "/usr/share/metainfo/$id.metainfo.xml"
          /usr/share/fontconfig/conf.avail/65-pellavine-simsun.conf
          "$font_alias"
          /usr/share/man/man1/pellavine.1.gz
          /usr/share/doc/pellavine/changelog.gz
          /usr/share/doc/pellavine/copyright)
for icon in $(cd resources/icons && find hicolor -type f); do
    expected+=("/usr/share/icons/$icon")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/files" || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt5widgets5 libqt5multimedia5 libmpg123-0 libpulse0 libasound2 fonts-wqy-microhei; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "the package does not depend on $package"
done

step "lintian accepts the package"
lintian --fail-on error,warning "$deb"
echo "no errors or warnings"

step "package installs"
if [ -e "$font_alias" ] && ! dpkg -S "$font_alias" >/dev/null 2>&1; then
    cp -P "$font_alias" "$work/font-alias"
fi
installed_by_us=yes
$sudo apt-get install -y "$deb"
[ "$(command -v pellavine)" = /usr/bin/pellavine ] || fail "pellavine is not on PATH as /usr/bin/pellavine"
desktop=/usr/share/applications/$id.desktop
exec_command=$(desktop_key "$desktop" Exec)
command -v "${exec_command%% *}" >/dev/null || fail "the menu entry runs $exec_command, not installed"
icon=$(desktop_key "$desktop" Icon)
for size in scalable/apps/$icon.svg 256x256/apps/$icon.png; do
    [ -f "/usr/share/icons/hicolor/$size" ] || fail "the menu entry's icon $icon is not installed in hicolor"
done
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "/usr/share/metainfo/$id.metainfo.xml")
[ -f "/usr/share/applications/$launchable" ] || fail "the AppStream launchable $launchable is not installed"
[ "$(fc-match --format '%{family[0]}' SimSun)" = "WenQuanYi Micro Hei" ] \
    || fail "fontconfig resolves SimSun to $(fc-match SimSun)"

step "installed program starts and keeps running"
status=0
(cd "$work" && QT_QPA_PLATFORM=offscreen timeout 5 pellavine) || status=$?
[ "$status" -eq 124 ] || fail "pellavine exited with status $status before the 5 s were up"

step "on Wayland, the window names its menu entry"
# Compositors match a window to its menu entry by the app id it sends, which
# libwayland's protocol log shows.
if ! command -v weston >/dev/null || ! dpkg -s qtwayland5 >/dev/null 2>&1; then
    [ "${CI-}" != true ] || fail "weston and qtwayland5 are needed for the Wayland check"
    echo "SKIPPED: weston or qtwayland5 is not installed (tools/install-deps.sh installs both)"
else
    runtime=$work/wayland
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=pellavine-check \
        --idle-time=0 >"$work/weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do
        [ -S "$runtime/pellavine-check" ] && break
        sleep 0.1
    done
    [ -S "$runtime/pellavine-check" ] || fail "weston did not start: $(cat "$work/weston.log")"
    status=0
    (cd "$work" && XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=pellavine-check QT_QPA_PLATFORM=wayland \
         WAYLAND_DEBUG=1 timeout 5 pellavine 2>"$work/wayland.log") || status=$?
    kill "$weston_pid"
    wait "$weston_pid" || true
    weston_pid=
    [ "$status" -eq 124 ] || fail "on Wayland, pellavine exited with status $status: $(tail -n 5 "$work/wayland.log")"
    app_id=$(sed -n 's/.*xdg_toplevel@[0-9]*\.set_app_id("\(.*\)").*/\1/p' "$work/wayland.log" | head -n 1)
    [ "$app_id" = "$id" ] || fail "the window's Wayland app id is \"$app_id\", not the menu entry's $id"
    echo "app id: $app_id"
fi

step "package removes cleanly"
$sudo apt-get remove -y pellavine
installed_by_us=
while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        fail "$path is left after removal"
    fi
done <"$work/files"

printf '\npackaging checks passed\n'
