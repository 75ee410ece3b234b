#!/bin/sh
# sign.sh OSSLSIGNCODE PKCS12 PASSWORD_FILE TIMESTAMP_URL EPOCH FILE: signs FILE in place with an
# Authenticode signature (SHA-256 digests) made at EPOCH, so that the same certificate and time give
# the same bytes; with TIMESTAMP_URL an RFC 3161 time stamp is added. The password is read from
# PASSWORD_FILE, never put on a command line. Without PKCS12 FILE stays as it is.
set -eu
osslsigncode=$1 pkcs12=$2 password_file=$3 timestamp_url=$4 epoch=$5 file=$6
[ -n "$pkcs12" ] || exit 0
signed="$file.signed"
rm -f "$signed"
set -- sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 -time "$epoch"
[ -z "$timestamp_url" ] || set -- "$@" -ts "$timestamp_url"
if ! "$osslsigncode" "$@" -in "$file" -out "$signed" >"$file.sign.log" 2>&1; then
  cat "$file.sign.log" >&2
  rm -f "$signed" "$file.sign.log"
  echo "sign.sh: could not sign $file" >&2
  exit 1
fi
rm -f "$file.sign.log"
mv "$signed" "$file"
