# Sourced by the installer suites: a scratch Wine prefix of their own (never the build's), a host
# laid out from BIN_DIR in a folder whose name holds a space and a single quote, and what they read
# back. The caller sets bin (the build's bin folder) and version before sourcing this file.
source "$(dirname "${BASH_SOURCE[0]}")/names.sh"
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
host_unix="$drive_c/Program Files/Velquin o'host"
host_files=(hollet-host.exe ZQLuaRuntime.dll zq_client.dll zq_data.dll zq_nodeident.dll)

# run_cmd LINE: runs LINE in cmd.exe through a batch file, as a user would type it; its exit status
# is LINE's. The uninstaller finishes in a copy of itself, so every process of the prefix is
# waited for, unless NO_WAIT is set (while a host runs on purpose).
run_cmd() {
  printf '@%s\r\n@exit %%ERRORLEVEL%%\r\n' "$1" >"$drive_c/run.bat"
  local status=0
  wine cmd /c 'C:\run.bat' </dev/null >/dev/null 2>&1 || status=$?
  [ -n "${NO_WAIT:-}" ] || wineserver -w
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

# installed_in WIN_FOLDER UNIX_FOLDER DLL: what a finished install of DLL must have written.
installed_in() {
  cmp -s "$3" "$2/Hollet.dll" || fail "$2/Hollet.dll is not the release's Hollet.dll"
  [ -f "$2/Hollet-uninstall.exe" ] || fail "no uninstaller in $2"
  [ ! -e "$2/Hollet.new.dll" ] && [ ! -e "$2/Hollet.old.dll" ] || fail "a copy set aside is left in $2"
  ! has_key 'HKLM\Software\Hollet setup' || fail "setup left the keys it saved"
  [ "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32")" = "$1\\Hollet.dll" ] ||
    fail "InprocServer32 does not name $1\\Hollet.dll"
  [ "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel)" = Apartment ] ||
    fail "the threading model is not Apartment"
  [ "$(reg_value 'HKCR\Hollet.MainObj\CLSID')" = "$clsid" ] || fail "the ProgID does not name the class"
  [ "$(reg_value "HKCR\\TypeLib\\$libid\\1.0\\0\\win32")" = "$1\\Hollet.dll" ] ||
    fail "the type library is not registered from $1\\Hollet.dll"
  [ "$(reg_value "$entry" DisplayName)" = Hollet ] || fail "DisplayName"
  [ "$(reg_value "$entry" DisplayVersion)" = "$version" ] || fail "DisplayVersion is not $version"
  [ "$(reg_value "$entry" DisplayIcon)" = "$1\\Hollet-uninstall.exe,0" ] || fail "DisplayIcon"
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
