#!/usr/bin/env bash
# installer_test.sh SETUP STAGE_DLL BIN_DIR VERSION DEFAULT_FOLDER FAILING_SETUP OBJDUMP
#                   PLANTED_LIBRARY PLANTED_PROGRAM
# Runs the real setup program and its uninstaller under Wine, silently, in a scratch prefix of its
# own (never the build's), against a host laid out from BIN_DIR in a folder whose name holds a
# space and a single quote. Every command line goes through a batch file, as a user would type it.
# FAILING_SETUP is a setup program of the next version whose registration cannot be written;
# PLANTED_LIBRARY and PLANTED_PROGRAM leave a trace when they run (planted.c).
set -euo pipefail
setup=$1 stage_dll=$2 bin=$3 version=$4 default_folder=$5 failing_setup=$6 objdump=$7
planted_library=$8 planted_program=$9
source "$(dirname "$0")/prefix.sh"
cp "$setup" "$drive_c/setup.exe"
cp "$failing_setup" "$drive_c/failing-setup.exe"

installed() { installed_in "$host_win" "$host_unix" "$stage_dll"; }

nothing_registered() {
  ! has_key "HKCR\\CLSID\\$clsid" || fail "the class key is there"
  ! has_key 'HKCR\Hollet.MainObj\CLSID' || fail "the ProgID is there"
  ! has_key 'HKCR\Hollet.MainObj.1' || fail "the versioned ProgID is there"
  ! has_key "HKCR\\TypeLib\\$libid\\1.0" || fail "the type library is registered"
  ! has_key "HKCR\\AppID\\$appid" || fail "the AppID is registered"
  ! has_key "$entry" || fail "the uninstall entry is there"
}

# What the keys registration writes into hold, subtrees included (or "missing").
ours=("HKCR\\AppID" "HKCR\\CLSID\\$clsid" 'HKCR\Hollet.MainObj' 'HKCR\Hollet.MainObj.1'
      "HKCR\\TypeLib\\$libid" "HKCR\\Interface\\$iid")
registry_state() {
  local key
  for key in "${ours[@]}"; do
    echo "== $key"
    wine reg query "$key" /s 2>/dev/null | tr -d '\r' || echo missing
  done
}
# Keys of others beside and below ours, which no uninstall may take.
others=('HKCR\Hollet.MainObj\Other' "HKCR\\TypeLib\\$libid\\2.0" 'HKCR\AppID\Hollet.DLL\Other'
        "HKCR\\Interface\\$iid\\Other")
plant_others() {
  local key
  for key in "${others[@]}"; do wine reg add "$key" /ve /d "not Hollet's" /f >/dev/null 2>&1; done
}
others_kept() {
  local key
  for key in "${others[@]}"; do has_key "$key" || fail "$key, not Hollet's, is gone"; done
}

# The uninstaller that removed nothing of the host's and left nothing of Hollet's.
uninstalled() {  # uninstalled FINGERPRINT_BEFORE
  nothing_registered
  [ ! -e "$host_unix/Hollet.dll" ] || fail "Hollet.dll is still there"
  [ ! -e "$host_unix/Hollet-uninstall.exe" ] || fail "the uninstaller is still there"
  [ "$(fingerprint "$host_unix")" = "$1" ] || fail "the host's files changed"
  has_key 'HKCR\CLSID' || fail "HKCR\\CLSID is gone"
  has_key 'HKCR\AppID' || fail "HKCR\\AppID is gone"
  others_kept
}

case_no_runtime() {
  mkdir -p "$drive_c/Not a host"
  echo keep >"$drive_c/Not a host/notes.txt"
  local status=0
  run_cmd "C:\\setup.exe /S /D=C:\\Not a host" || status=$?
  [ $status -eq 2 ] || fail "setup into a folder without the runtime exited with $status, not 2"
  [ "$(ls "$drive_c/Not a host")" = notes.txt ] || fail "setup wrote into a folder without the runtime"
  status=0
  run_cmd "C:\\setup.exe /S /D=C:\\Nowhere at all" || status=$?
  [ $status -eq 2 ] || fail "setup into a missing folder exited with $status, not 2"
  [ ! -e "$drive_c/Nowhere at all" ] || fail "setup made a folder that holds no runtime"
  nothing_registered
}

# A fresh install whose keys cannot all be written leaves nothing behind: no file, no key.
case_registration_fails() {
  lay_out_host "$drive_c/Broken host"
  local before status=0 keys_before
  before=$(fingerprint "$drive_c/Broken host")
  keys_before=$(registry_state)
  run_cmd "C:\\failing-setup.exe /S /D=C:\\Broken host" || status=$?
  [ $status -eq 3 ] || fail "setup exited with $status, not 3, although registration failed"
  [ "$(ls "$drive_c/Broken host" | sort)" = "$(printf '%s\n' "${host_files[@]}" | sort)" ] ||
    fail "setup left files of its own: $(ls "$drive_c/Broken host")"
  [ "$(fingerprint "$drive_c/Broken host")" = "$before" ] || fail "the host's files changed"
  nothing_registered
  [ "$(registry_state)" = "$keys_before" ] || fail "the failed registration left keys:
$(diff <(echo "$keys_before") <(registry_state) || true)"
  ! has_key 'HKLM\Software\Hollet setup' || fail "setup left the keys it saved"
}

# Setup and uninstaller run nothing from the host's folder, which a user may be able to write, nor
# from the folder of a copy installed elsewhere: not the runtime that Hollet.dll would load (a
# planted one here, which setup installs beside all the same), not the old copy's uninstaller.
case_runs_nothing_from_the_folder() {
  local folder="$drive_c/Planted host" old="$drive_c/Old copy" traces
  lay_out_host "$folder" "$planted_library"
  mkdir -p "$old"
  cp "$planted_library" "$old/Hollet.dll"
  cp "$planted_program" "$old/Hollet-uninstall.exe"
  wine reg add "$entry" /v DisplayVersion /d 0.9.0.0 /f >/dev/null 2>&1
  wine reg add "$entry" /v InstallLocation /d 'C:\Old copy' /f >/dev/null 2>&1
  run_cmd "C:\\setup.exe /S /D=C:\\Planted host" || fail "setup beside a planted runtime exited with $?"
  installed_in 'C:\Planted host' "$folder" "$stage_dll"
  [ ! -e "$old/Hollet.dll" ] && [ ! -e "$old/Hollet-uninstall.exe" ] || fail "the copy elsewhere is still there"
  quiet_uninstall
  [ ! -e "$folder/Hollet.dll" ] || fail "the uninstaller left Hollet.dll"
  nothing_registered
  traces=$(cd "$drive_c" && find . -name '*.ran')
  [ -z "$traces" ] || fail "code planted in a host's folder ran: $traces"
  rm -rf "$folder" "$old"
}

case_install() {
  run_cmd "C:\\setup.exe /S /D=$host_win" || fail "silent setup exited with $?"
  installed
  host_uses_it "$host_win" "$host_unix"
  # Apps & features shows the uninstaller's icon.
  "$objdump" -p "$host_unix/Hollet-uninstall.exe" | grep -Eq '^[0-9a-f]+   Entry: ID: 0x00000e,' ||
    fail "the uninstaller that DisplayIcon names has no icon"
}

case_upgrade_in_place() {
  # An older copy: another DLL in place and an older version in the entry.
  cp "$bin/zq_nodeident.dll" "$host_unix/Hollet.dll"
  wine reg add "$entry" /v DisplayVersion /d 0.9.0.0 /f >/dev/null 2>&1
  run_cmd "C:\\setup.exe /S /D=$host_win" || fail "setup over an installed copy exited with $?"
  installed
  host_uses_it "$host_win" "$host_unix"
}

# short_name PARENT NAME: the short name that Wine gives NAME inside the folder PARENT (C:\...).
short_name() {
  wine cmd /c dir /x "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^.*<DIR> *\([^ ]*\) *$(printf '%s' "$2" | sed 's/[.[\*^$/]/\\&/g')\$/\1/p" | head -n 1
}

# Every name of the installed folder is that folder: setup through it upgrades the copy in place
# (the folder is registered and listed by its own long name), whether setup is given that name or
# the entry holds it from an earlier install; the copy is never taken for one elsewhere.
case_other_names_upgrade_in_place() {
  local programs folder names=() link_unix="$drive_c/Velquin link" link_win='C:\Velquin link'
  programs=$(short_name 'C:\' 'Program Files')
  folder=$(short_name 'C:\Program Files' "Velquin o'host")
  [ -n "$programs" ] && [ -n "$folder" ] || fail "Wine gives the host's folder no short name"
  ln -s "$host_unix" "$link_unix"
  names=("C:\\$programs\\Velquin o'host" "C:\\$programs\\$folder" "${host_win^^}" "$host_win\\"
         "$link_win")
  local name how
  for how in given listed; do
    for name in "${names[@]}"; do
      cp "$bin/zq_nodeident.dll" "$host_unix/Hollet.dll"
      wine reg add "$entry" /v DisplayVersion /d 0.9.0.0 /f >/dev/null 2>&1
      if [ $how = given ]; then
        run_cmd "C:\\setup.exe /S /D=$name" || fail "setup through $name exited with $?"
      else
        wine reg add "$entry" /v InstallLocation /d "$name" /f >/dev/null 2>&1
        run_cmd "C:\\setup.exe /S /D=$host_win" || fail "setup over a copy listed as $name exited with $?"
      fi
      installed
    done
  done
  host_uses_it "$host_win" "$host_unix"
  rm "$link_unix"
}

# The keys of the copy installed before are put back as they were, with a stale one in its
# class's key that registration replaces.
case_failed_upgrade_keeps_the_working_copy() {
  local status=0 before
  wine reg add "HKCR\\CLSID\\$clsid\\Stale" /ve /d "of an older copy" /f >/dev/null 2>&1
  before=$(registry_state)
  run_cmd "C:\\failing-setup.exe /S /D=$host_win" || status=$?
  [ $status -eq 3 ] || fail "an upgrade whose registration failed exited with $status, not 3"
  installed
  [ "$(registry_state)" = "$before" ] || fail "the keys are not as they were:
$(diff <(echo "$before") <(registry_state) || true)"
  wine reg delete "HKCR\\CLSID\\$clsid\\Stale" /f >/dev/null 2>&1
  host_uses_it "$host_win" "$host_unix"
}

case_failed_install_elsewhere_keeps_the_copy() {
  lay_out_host "$drive_c/Other host"
  local status=0 before
  before=$(registry_state)
  run_cmd "C:\\failing-setup.exe /S /D=C:\\Other host" || status=$?
  [ $status -eq 3 ] || fail "an install elsewhere whose registration failed exited with $status, not 3"
  [ ! -e "$drive_c/Other host/Hollet.dll" ] || fail "the failed copy was left in the other folder"
  installed
  [ "$(registry_state)" = "$before" ] || fail "the keys are not as they were:
$(diff <(echo "$before") <(registry_state) || true)"
  host_uses_it "$host_win" "$host_unix"
}

case_downgrade_refused() {
  local status=0 before
  # The entry says a later version is installed.
  wine reg add "$entry" /v DisplayVersion /d 99.0.0.0 /f >/dev/null 2>&1
  before=$(sha1sum "$host_unix/Hollet.dll")
  run_cmd "C:\\setup.exe /S /D=$host_win" || status=$?
  [ $status -eq 5 ] || fail "setup over a newer version exited with $status, not 5"
  [ "$(reg_value "$entry" DisplayVersion)" = 99.0.0.0 ] || fail "the refused setup changed the entry"
  [ "$(sha1sum "$host_unix/Hollet.dll")" = "$before" ] || fail "the refused setup changed Hollet.dll"
  wine reg add "$entry" /v DisplayVersion /d "$version" /f >/dev/null 2>&1
  installed
}

case_default_folder_moves_the_copy() {
  # Without /D= setup installs into the build's default folder; the copy elsewhere goes.
  local unix=$drive_c/${default_folder#C:\\}
  unix=${unix//\\//}
  lay_out_host "$unix"
  run_cmd "C:\\setup.exe /S" || fail "setup into the default folder exited with $?"
  installed_in "$default_folder" "$unix" "$stage_dll"
  [ ! -e "$host_unix/Hollet.dll" ] && [ ! -e "$host_unix/Hollet-uninstall.exe" ] ||
    fail "the copy in the other folder is still there"
  run_cmd "C:\\setup.exe /S /D=$host_win" || fail "setup back into the first folder exited with $?"
  installed
  [ ! -e "$unix/Hollet.dll" ] || fail "the copy in the default folder is still there"
}

case_held_by_a_running_host() {
  # The host keeps the add-in loaded until C:\release.txt appears.
  printf '%s\n' 'assert(host.addin_source() == "registry")' \
    'local f = assert(io.open("C:\\held.txt", "w")) f:write("held") f:close()' \
    'host.run_until(function() local r = io.open("C:\\release.txt") if r then r:close() return true end end, 120000)' \
    >"$drive_c/hold.lua"
  rm -f "$drive_c/held.txt" "$drive_c/release.txt"
  wine "$host_unix/hollet-host.exe" 'C:\hold.lua' </dev/null >/dev/null 2>&1 &
  local holder=$! waited=0 status
  until [ -e "$drive_c/held.txt" ]; do
    sleep 0.5
    waited=$((waited + 1))
    [ $waited -lt 120 ] || fail "the host did not load the add-in"
  done
  status=0
  NO_WAIT=1 run_cmd "C:\\setup.exe /S /D=$host_win" || status=$?
  [ $status -eq 4 ] || fail "setup over a Hollet.dll in use exited with $status, not 4"
  status=0
  NO_WAIT=1 run_cmd "\"$host_win\\Hollet-uninstall.exe\" /S _?=$host_win" || status=$?
  [ $status -eq 4 ] || fail "the uninstaller of a Hollet.dll in use exited with $status, not 4"
  touch "$drive_c/release.txt"
  wait $holder || fail "the holding host failed"
  installed
  host_uses_it "$host_win" "$host_unix"
}

# A plain uninstall; what it leaves of the keys registration shares with others is the measure for
# the uninstaller that must do without the DLL.
after_unregistering=""
case_uninstall() {
  local before
  before=$(fingerprint "$host_unix")
  plant_others
  quiet_uninstall
  uninstalled "$before"
  after_unregistering=$(registry_state)
}

# A Hollet.dll that could not be loaded (the host's runtime is gone, or the file is damaged) makes
# no difference: the uninstaller removes the registration as DllUnregisterServer would have, and
# finishes.
case_uninstall_without_the_dll_loading() {
  local how before
  for how in "runtime gone" "dll damaged"; do
    before=$(fingerprint "$host_unix")
    run_cmd "C:\\setup.exe /S /D=$host_win" || fail "setup exited with $?"
    installed
    plant_others
    case $how in
      "runtime gone") mv "$host_unix/ZQLuaRuntime.dll" "$drive_c/runtime.aside" ;;
      "dll damaged") printf 'damaged\n' >"$host_unix/Hollet.dll" ;;
    esac
    quiet_uninstall
    [ "$how" != "runtime gone" ] || mv "$drive_c/runtime.aside" "$host_unix/ZQLuaRuntime.dll"
    uninstalled "$before"
    [ "$(registry_state)" = "$after_unregistering" ] ||
      fail "$how: the registry differs from what unregistering leaves:
$(diff <(echo "$after_unregistering") <(registry_state) || true)"
  done
}

lay_out_host "$host_unix"
for name in no_runtime registration_fails runs_nothing_from_the_folder install upgrade_in_place \
            other_names_upgrade_in_place \
            failed_upgrade_keeps_the_working_copy \
            failed_install_elsewhere_keeps_the_copy downgrade_refused default_folder_moves_the_copy \
            held_by_a_running_host uninstall uninstall_without_the_dll_loading; do
  "case_$name"
  echo "ok - $name"
done
