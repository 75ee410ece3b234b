#!/usr/bin/env bash
# installer_test.sh SETUP STAGE_DLL BIN_DIR VERSION DEFAULT_FOLDER
# Runs the real setup program and its uninstaller under Wine, silently, in a scratch prefix of its
# own (never the build's), against a host laid out from BIN_DIR in a folder whose name holds a
# space and a single quote. Every command line goes through a batch file, as a user would type it.
set -euo pipefail
setup=$1 stage_dll=$2 bin=$3 version=$4 default_folder=$5

export WINEPREFIX
WINEPREFIX=$(mktemp -d)/prefix
export WINEDEBUG=-all WINEARCH=win32 LANG=C.UTF-8 LC_ALL=C.UTF-8
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$(dirname "$WINEPREFIX")"
}
trap cleanup EXIT
# No offers to fetch Mono or Gecko while the prefix is made.
WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i </dev/null >/dev/null 2>&1
wineserver -p 2>/dev/null || true

drive_c=$WINEPREFIX/drive_c
cp "$setup" "$drive_c/setup.exe"
clsid='{A0F77769-8457-4A3A-A15C-CE5A862C7675}'
libid='{8138352A-A77A-4C7D-A707-B9124BDA3DDD}'
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hollet'
host_win="C:\\Program Files\\Velquin o'host"
host_unix="$drive_c/Program Files/Velquin o'host"
host_files=(hollet-host.exe ZQLuaRuntime.dll zq_client.dll zq_data.dll zq_nodeident.dll)

fail() { echo "FAILED: $*"; exit 1; }

# run_cmd LINE: runs LINE in cmd.exe through a batch file; its exit status is LINE's.
run_cmd() {
  printf '@%s\r\n@exit %%ERRORLEVEL%%\r\n' "$1" >"$drive_c/run.bat"
  local status=0
  wine cmd /c 'C:\run.bat' </dev/null >/dev/null 2>&1 || status=$?
  # The uninstaller finishes in a copy of itself: wait for every process of the prefix.
  wineserver -w
  return $status
}

# reg_value KEY [NAME]: the text of a value (the default value without NAME); fails when missing.
reg_value() {
  local out
  if [ $# -eq 1 ]; then out=$(wine reg query "$1" /ve 2>/dev/null) || return 1
  else out=$(wine reg query "$1" /v "$2" 2>/dev/null) || return 1; fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    [^ ].*    REG_[A-Z_]*    //p' | head -n 1
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }

lay_out_host() {  # lay_out_host UNIX_FOLDER [RUNTIME_FROM]
  mkdir -p "$1"
  for f in "${host_files[@]}"; do cp "$bin/$f" "$1/"; done
  [ $# -lt 2 ] || cp "$2" "$1/ZQLuaRuntime.dll"
}
fingerprint() { (cd "$1" && sha1sum "${host_files[@]}"); }

nothing_registered() {
  ! has_key "HKCR\\CLSID\\$clsid" || fail "the class key is there"
  ! has_key 'HKCR\Hollet.MainObj' || fail "the ProgID is there"
  ! has_key 'HKCR\Hollet.MainObj.1' || fail "the versioned ProgID is there"
  ! has_key "HKCR\\TypeLib\\$libid" || fail "the type library is registered"
  ! has_key "$entry" || fail "the uninstall entry is there"
}

# installed_in WIN_FOLDER UNIX_FOLDER: what a finished install must have written.
installed_in() {
  cmp -s "$stage_dll" "$2/Hollet.dll" || fail "$2/Hollet.dll is not the stripped release DLL"
  [ -f "$2/Hollet-uninstall.exe" ] || fail "no uninstaller in $2"
  [ "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32")" = "$1\\Hollet.dll" ] ||
    fail "InprocServer32 does not name $1\\Hollet.dll"
  [ "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel)" = Apartment ] ||
    fail "the threading model is not Apartment"
  [ "$(reg_value 'HKCR\Hollet.MainObj\CLSID')" = "$clsid" ] || fail "the ProgID does not name the class"
  [ "$(reg_value "HKCR\\TypeLib\\$libid\\1.0\\0\\win32")" = "$1\\Hollet.dll" ] ||
    fail "the type library is not registered from $1\\Hollet.dll"
  [ "$(reg_value "$entry" DisplayName)" = Hollet ] || fail "DisplayName"
  [ "$(reg_value "$entry" DisplayVersion)" = "$version" ] || fail "DisplayVersion is not $version"
  [ -n "$(reg_value "$entry" Publisher)" ] || fail "no Publisher"
  [ "$(reg_value "$entry" UninstallString)" = "\"$1\\Hollet-uninstall.exe\"" ] || fail "UninstallString"
  [ "$(reg_value "$entry" QuietUninstallString)" = "\"$1\\Hollet-uninstall.exe\" /S" ] ||
    fail "QuietUninstallString"
  [ "$(reg_value "$entry" InstallLocation)" = "$1" ] || fail "InstallLocation is not $1"
  local size
  size=$(reg_value "$entry" EstimatedSize)
  [ $((size)) -gt 0 ] || fail "EstimatedSize is $size"
}

# The stand-in host in the folder creates the add-in by its ProgID and computes a CID with it.
host_uses_it() {
  printf 'assert(host.addin_source() == "registry", "the add-in did not come from the registry")\n%s\n' \
    'print(assert(_G["Velquin.Addin.Hollet"]:calc_file_cid(arg[1])))' >"$drive_c/probe.lua"
  printf 'probe\n' >"$drive_c/probe.txt"
  local got want
  got=$(wine "$2/hollet-host.exe" 'C:\probe.lua' 'C:\probe.txt' </dev/null | tr -d '\r') ||
    fail "the host in $1 could not use the add-in"
  want=$(sha1sum "$drive_c/probe.txt" | cut -c1-40 | tr a-f A-F)
  [ "$got" = "$want" ] || fail "the host's add-in gave the CID '$got', expected $want"
}

quiet_uninstall() {
  local line
  line=$(reg_value "$entry" QuietUninstallString) || fail "no QuietUninstallString"
  run_cmd "$line" || fail "the silent uninstaller exited with $?"
}

case_no_runtime() {
  mkdir -p "$drive_c/Not a host"
  echo keep >"$drive_c/Not a host/notes.txt"
  local status=0
  run_cmd "C:\\setup.exe /S /D=C:\\Not a host" || status=$?
  [ $status -ne 0 ] || fail "setup into a folder without the runtime exited 0"
  [ "$(ls "$drive_c/Not a host")" = notes.txt ] || fail "setup wrote into a folder without the runtime"
  status=0
  run_cmd "C:\\setup.exe /S /D=C:\\Nowhere at all" || status=$?
  [ $status -ne 0 ] || fail "setup into a missing folder exited 0"
  [ ! -e "$drive_c/Nowhere at all" ] || fail "setup made a folder that holds no runtime"
  nothing_registered
}

case_registration_fails() {
  # A runtime file that is no library: Hollet.dll cannot load beside it, so it cannot register.
  printf 'not a library\n' >"$drive_c/broken-runtime.dll"
  lay_out_host "$drive_c/Broken host" "$drive_c/broken-runtime.dll"
  local before status=0
  before=$(fingerprint "$drive_c/Broken host")
  run_cmd "C:\\setup.exe /S /D=C:\\Broken host" || status=$?
  [ $status -ne 0 ] || fail "setup reported success although registration failed"
  [ ! -e "$drive_c/Broken host/Hollet.dll" ] || fail "an unregistered Hollet.dll was left behind"
  [ ! -e "$drive_c/Broken host/Hollet-uninstall.exe" ] || fail "an uninstaller was written"
  [ "$(fingerprint "$drive_c/Broken host")" = "$before" ] || fail "the host's files changed"
  nothing_registered
}

case_install() {
  run_cmd "C:\\setup.exe /S /D=$host_win" || fail "silent setup exited with $?"
  installed_in "$host_win" "$host_unix"
  host_uses_it "$host_win" "$host_unix"
}

case_upgrade_in_place() {
  # An older copy: another DLL in place and an older version in the entry.
  cp "$bin/zq_nodeident.dll" "$host_unix/Hollet.dll"
  wine reg add "$entry" /v DisplayVersion /d 0.9.0.0 /f >/dev/null 2>&1
  run_cmd "C:\\setup.exe /S /D=$host_win" || fail "setup over an installed copy exited with $?"
  installed_in "$host_win" "$host_unix"
  host_uses_it "$host_win" "$host_unix"
}

case_default_folder_moves_the_copy() {
  # Without /D= setup installs into the build's default folder; the copy elsewhere goes.
  local unix=$drive_c/${default_folder#C:\\}
  unix=${unix//\\//}
  lay_out_host "$unix"
  run_cmd "C:\\setup.exe /S" || fail "setup into the default folder exited with $?"
  installed_in "$default_folder" "$unix"
  [ ! -e "$host_unix/Hollet.dll" ] && [ ! -e "$host_unix/Hollet-uninstall.exe" ] ||
    fail "the copy in the other folder is still there"
  run_cmd "C:\\setup.exe /S /D=$host_win" || fail "setup back into the first folder exited with $?"
  installed_in "$host_win" "$host_unix"
  [ ! -e "$unix/Hollet.dll" ] || fail "the copy in the default folder is still there"
}

case_uninstall_without_runtime_keeps_everything() {
  mv "$host_unix/ZQLuaRuntime.dll" "$drive_c/runtime.aside"
  local status=0
  run_cmd "\"$host_win\\Hollet-uninstall.exe\" /S _?=$host_win" || status=$?
  mv "$drive_c/runtime.aside" "$host_unix/ZQLuaRuntime.dll"
  [ $status -ne 0 ] || fail "the uninstaller reported success without unregistering"
  installed_in "$host_win" "$host_unix"
}

case_uninstall() {
  local before
  before=$(fingerprint "$host_unix")
  quiet_uninstall
  nothing_registered
  [ ! -e "$host_unix/Hollet.dll" ] || fail "Hollet.dll is still there"
  [ ! -e "$host_unix/Hollet-uninstall.exe" ] || fail "the uninstaller is still there"
  [ "$(fingerprint "$host_unix")" = "$before" ] || fail "the host's files changed"
  has_key 'HKCR\CLSID' || fail "HKCR\\CLSID is gone"
  has_key 'HKCR\AppID' || fail "HKCR\\AppID is gone"
}

lay_out_host "$host_unix"
for name in no_runtime registration_fails install upgrade_in_place default_folder_moves_the_copy \
            uninstall_without_runtime_keeps_everything uninstall; do
  "case_$name"
  echo "ok - $name"
done
