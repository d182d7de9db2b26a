#!/usr/bin/env bash
# Installs every Debian package the program, its tests and its generators need.
# Runs apt-get through sudo unless already root.
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
here=$(cd "$(dirname "$0")" && pwd)
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
packages=$(sed -e 's/#.*//' "$here/debian-packages.txt" | xargs)
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
# shellcheck disable=SC2086
$sudo apt-get install -y --no-install-recommends $packages

# The sample text asks for SimSun; this alias makes fontconfig resolve it to
# the CJK font above (the Debian package installs the same alias).
$sudo install -D -m 644 "$here/../resources/linux/65-pellavine-simsun.conf" \
    /etc/fonts/conf.d/65-pellavine-simsun.conf
