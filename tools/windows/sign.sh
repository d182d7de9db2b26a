#!/usr/bin/env bash
# Signs a Windows executable in place with the publisher's Authenticode
# certificate (osslsigncode, SHA-256), so that Windows names the publisher
# in its prompts instead of "Unknown publisher".
# Usage: tools/windows/sign.sh FILE...
# Environment:
#   PELLAVINE_SIGN_PKCS12         the certificate with its private key (.pfx / .p12)
#   PELLAVINE_SIGN_PASSWORD_FILE  a file holding its password, if it has one
#   PELLAVINE_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server, whose
#                                 countersignature keeps the signature valid
#                                 after the certificate expires
set -euo pipefail
if [ "${1-}" = --help ]; then sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0; fi
: "${PELLAVINE_SIGN_PKCS12:?names no certificate}"
options=(-pkcs12 "$PELLAVINE_SIGN_PKCS12" -h sha256 -n Pellavine)
[ -z "${PELLAVINE_SIGN_PASSWORD_FILE-}" ] || options+=(-readpass "$PELLAVINE_SIGN_PASSWORD_FILE")
[ -z "${PELLAVINE_SIGN_TIMESTAMP_URL-}" ] || options+=(-ts "$PELLAVINE_SIGN_TIMESTAMP_URL")
for file in "$@"; do
    osslsigncode sign "${options[@]}" -in "$file" -out "$file.signed" >/dev/null
    mv "$file.signed" "$file"
done
