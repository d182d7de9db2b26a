#!/usr/bin/env bash
# Installs what the Windows build and its checks under Wine need: the
# packages in debian-packages.txt beside this script that are missing (adding
# the i386 architecture for Wine's 32-bit half) and the deb-src entry that
# apt-get source needs for Debian's Qt sources. Does nothing when all is there.
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
here=$(cd "$(dirname "$0")" && pwd)
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
sources=/etc/apt/sources.list.d/pellavine-deb-src.sources
apt_get() { $sudo apt-get -q -o DPkg::Lock::Timeout=600 "$@"; }

mapfile -t packages < <(sed -e 's/#.*//' -e '/^ *$/d' "$here/debian-packages.txt" | xargs -n 1)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
        missing+=("$package")
done
update=false
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    update=true
fi
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
   ! grep -qs '^deb-src' /etc/apt/sources.list; then
    $sudo tee "$sources" >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    update=true
fi
[ ${#missing[@]} -gt 0 ] && update=true
if $update; then apt_get update >/dev/null; fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}"
    apt_get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
