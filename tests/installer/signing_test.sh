#!/usr/bin/env bash
# signing_test.sh SOURCE_DIR BIN_DIR VERSION OSSLSIGNCODE
# Makes a throwaway code-signing certificate, runs scripts/package with it in a build folder of its
# own, and checks with osslsigncode, trusting only that certificate, every signature: the setup
# program, the Hollet.dll and uninstaller it packs, and both as installed in a scratch prefix. The
# password is in no output, log or build file, and signing again with the same certificate and
# time gives the same bytes.
set -euo pipefail
src=$1 bin=$2 version=$3 osslsigncode=$4
source "$(dirname "$0")/prefix.sh"
work=$(dirname "$WINEPREFIX")  # removed with the prefix

openssl req -x509 -newkey rsa:2048 -nodes -days 36500 -subj "/CN=Hollet test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
password="throwaway-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" >"$work/password"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
  -passout "file:$work/password"

HOLLET_SIGN_PKCS12="$work/signer.p12" HOLLET_SIGN_PASSWORD_FILE="$work/password" \
  "$src/scripts/package" --build-dir "$work/build" >"$work/package.out" 2>&1 ||
  { cat "$work/package.out"; fail "scripts/package with a certificate failed"; }
grep -q "signed" "$work/package.out" || fail "scripts/package did not say the release is signed"
if grep -rqF "$password" "$work/package.out" "$work/build"; then
  fail "the password is in $(grep -rlF "$password" "$work/package.out" "$work/build" | head -n 3)"
fi

signed_by_us() {  # signed_by_us FILE WHAT
  local out
  out=$("$osslsigncode" verify -CAfile "$work/cert.pem" -in "$1" 2>&1) ||
    fail "$2 ($1): the signature does not verify: $(echo "$out" | tail -n 3)"
  echo "$out" | grep -q "Signature verification: ok" || fail "$2: no verified signature"
  echo "$out" | grep -qi "Message digest algorithm *: *SHA256" || fail "$2: the digest is not SHA-256"
  echo "$out" | grep -q "CN=Hollet test signer" || fail "$2 is not signed by the test certificate"
}
stage="$work/build/package/scripts/installer/stage"
signed_by_us "$work/build/dist/Hollet-$version-setup.exe" "the setup program"
signed_by_us "$stage/Hollet.dll" "the Hollet.dll it packs"
signed_by_us "$stage/Hollet-uninstall.exe" "the uninstaller it packs"

# The same certificate and signing time give the same bytes.
"$osslsigncode" remove-signature -in "$stage/Hollet.dll" -out "$work/unsigned.dll" >/dev/null
"$work/build/package/scripts/installer/sign" "$work/unsigned.dll"
cmp -s "$work/unsigned.dll" "$stage/Hollet.dll" || fail "signing Hollet.dll again gave other bytes"

cp "$work/build/dist/Hollet-$version-setup.exe" "$drive_c/setup.exe"
lay_out_host "$host_unix"
run_cmd "C:\\setup.exe /S /D=$host_win" || fail "the signed setup program exited with $?"
installed_in "$host_win" "$host_unix" "$stage/Hollet.dll"
signed_by_us "$host_unix/Hollet.dll" "Hollet.dll as installed"
signed_by_us "$host_unix/Hollet-uninstall.exe" "the uninstaller as installed"
host_uses_it "$host_win" "$host_unix"
quiet_uninstall
[ ! -e "$host_unix/Hollet.dll" ] || fail "the signed uninstaller left Hollet.dll"
echo "ok - signed: setup program, Hollet.dll and uninstaller, packed and installed"
