#!/usr/bin/env bash
# registration_test.sh SETUP STAGE_DLL BIN_DIR
# Setup writes the keys that Hollet.dll's own registration writes, and the uninstaller removes what
# its unregistration removes, though neither loads it. In one scratch prefix regsvr32 registers
# STAGE_DLL in a host's folder, registers it again over stale keys and keys of others, and
# unregisters it; in another, SETUP installs into the same folder, installs again over the same
# keys, and the uninstaller removes it. After each step, what changed in the classes of the
# registry since the prefix was made must be the same in both, key by key and value by value:
# same paths, so the module's path too. Both run in code page 936: regsvr32 writes the type
# library's help string (text of that code page) as the system's code page reads it.
set -euo pipefail
setup=$1 stage_dll=$2 bin=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/names.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# side regsvr32|setup FOLDER: one way through the steps, in a prefix of its own; each step's
# export of the classes goes to FOLDER/STEP.reg (HKLM) and FOLDER/STEP.user.reg (HKCU).
side() {
  local how=$1 out=$2
  source "$here/prefix.sh"
  wine() { LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 command wine "$@"; }
  mkdir -p "$out"
  lay_out_host "$host_unix"
  if [ "$how" = setup ]; then cp "$setup" "$drive_c/setup.exe"; else cp "$stage_dll" "$host_unix/Hollet.dll"; fi
  export_as() {  # (a user's classes that are not there are an empty export)
    wine reg export 'HKLM\Software\Classes' "$out/$1.reg" /y >/dev/null 2>&1 || fail "no export of HKLM's classes"
    if has_key 'HKCU\Software\Classes'; then
      wine reg export 'HKCU\Software\Classes' "$out/$1.user.reg" /y >/dev/null 2>&1 || fail "no export of HKCU's classes"
    else
      printf '\xff\xfe' >"$out/$1.user.reg"
    fi
  }
  register() {
    if [ "$how" = setup ]; then
      run_cmd "C:\\setup.exe /S /D=$host_win" || fail "setup exited with $?"
      ! has_key 'HKLM\Software\Hollet setup' || fail "setup left the keys it saved"
    else
      wine regsvr32 /s "$host_win\\Hollet.dll" || fail "regsvr32 exited with $?"
    fi
  }
  unregister() {
    if [ "$how" = setup ]; then quiet_uninstall; else wine regsvr32 /u /s "$host_win\\Hollet.dll" || fail "regsvr32 /u exited with $?"; fi
  }
  export_as made
  register
  export_as registered
  # Stale keys in Hollet's and keys of others beside and below them.
  local key
  for key in "HKCR\\CLSID\\$clsid\\Stale" 'HKCR\Hollet.MainObj\Other' "HKCR\\TypeLib\\$libid\\2.0" \
             "HKCR\\TypeLib\\$libid\\1.0\\409\\win32" "HKCR\\Interface\\$iid\\Other" 'HKCR\AppID\Hollet.DLL\Other'; do
    wine reg add "$key" /ve /d "not Hollet's" /f >/dev/null 2>&1 || fail "cannot add $key"
  done
  for key in 'HKCR\Hollet.MainObj.1' "HKCR\\AppID\\$appid" "HKCR\\CLSID\\$clsid\\InprocServer32"; do
    wine reg add "$key" /v Extra /d "not Hollet's" /f >/dev/null 2>&1 || fail "cannot add a value to $key"
  done
  register
  export_as again
  unregister
  export_as unregistered
}

(side regsvr32 "$work/regsvr32") >"$work/regsvr32.log" 2>&1 &
by_regsvr32=$!
(side setup "$work/setup") >"$work/setup.log" 2>&1 &
by_setup=$!
status=0
wait $by_regsvr32 || { status=1; echo "regsvr32's side failed:"; cat "$work/regsvr32.log"; }
wait $by_setup || { status=1; echo "setup's side failed:"; cat "$work/setup.log"; }
[ $status -eq 0 ] || exit 1

delta() {  # delta SIDE STEP: what STEP changed since the prefix was made
  python3 "$here/registry_delta.py" "$work/$1/made.reg" "$work/$1/$2.reg"
  python3 "$here/registry_delta.py" "$work/$1/made.user.reg" "$work/$1/$2.user.reg"
}
classes='HKEY_LOCAL_MACHINE\Software\Classes'
for step in registered again unregistered; do
  ours=$(delta setup $step) theirs=$(delta regsvr32 $step)
  [ "$ours" = "$theirs" ] ||
    fail "after the step '$step' setup's registry differs from regsvr32's (< setup, > regsvr32):
$(diff <(echo "$ours") <(echo "$theirs") || true)"
  echo "ok - $step: $(echo "$ours" | grep -c .) changes, alike"
done

# The steps did what they are for, in both.
module=${host_win//\\/\\\\}\\\\Hollet.dll
registered=$(delta setup registered)
for line in "+ [$classes\\CLSID\\$clsid\\InprocServer32] @=\"$module\"" \
            "+ [$classes\\TypeLib\\$libid\\1.0\\0\\win32] @=\"$module\"" \
            "+ [$classes\\Interface\\$iid\\TypeLib] @=\"$libid\""; do
  grep -qixF "$line" <<<"$registered" || fail "registering did not write: $line"
done
again=$(delta setup again)
! grep -qiF "\\CLSID\\$clsid\\Stale]" <<<"$again" || fail "registering again kept the class's stale key"
grep -qixF "+ [$classes\\Hollet.MainObj\\Other]" <<<"$again" || fail "registering again took a key of others"
unregistered=$(delta setup unregistered)
! grep -qiF "\\CLSID\\$clsid" <<<"$unregistered" || fail "unregistering left the class's key"
grep -qixF "+ [$classes\\TypeLib\\$libid\\1.0\\FLAGS]" <<<"$unregistered" ||
  fail "unregistering took the FLAGS that the library's other locale keeps"
echo "ok - registered, registered again over stale keys and keys of others, unregistered"
