#!/usr/bin/env bash
# check_shutdown.sh BIN DOUBLES_DIR SCRIPT WAY
# Lays out a host folder whose zq_client.dll, zq_data.dll and zq_nodeident.dll are recording
# doubles, runs SCRIPT in it and checks how the add-in let go of them. WAY "return": the script
# ends, the host closes its script environment and frees the add-in with FreeLibrary, so every
# library must have been told everything before it unloads. WAY "exit": the script calls os.exit,
# so the process ends with the add-in loaded and nothing may call into a library once the first
# one has been detached.
set -euo pipefail
bin=$1 doubles=$2 script=$3 way=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/hollet-host.exe" "$bin/Hollet.dll" "$bin/ZQLuaRuntime.dll" "$work/"
cp "$doubles/recording_queue_module.dll" "$work/zq_client.dll"
cp "$doubles/recording_data.dll" "$work/zq_data.dll"
cp "$doubles/recording_nodeident.dll" "$work/zq_nodeident.dll"

log="$work/calls.log"
HOLLET_CALL_LOG="$(winepath -w "$log")" wine "$work/hollet-host.exe" --addin "$(winepath -w "$work/Hollet.dll")" \
  "$script" "$way"
tr -d '\r' <"$log" >"$work/calls.txt"
grep -v ' unloaded$' "$work/calls.txt" >"$work/calls_only.txt" || true
show() { echo "$1:"; cat "$work/calls.txt"; exit 1; }

if [ "$way" = exit ]; then
  cat >"$work/expected.txt" <<'LOG'
module Start
queue Advise
queue Init
LOG
else
  cat >"$work/expected.txt" <<'LOG'
module Start
queue Advise
queue Init
queue Uninit
queue Unadvise
queue released
module Stop
module released
nodeident DllCanUnloadNow
data DllCanUnloadNow
LOG
fi
diff -u "$work/expected.txt" "$work/calls_only.txt" || show "the add-in called the host's libraries otherwise"

# The library each logged call went into, and where each one's detach stands in the log.
library_of() { case "$1" in module\ * | queue\ *) echo client ;; *) echo "${1%% *}" ;; esac; }
first_detach=$(grep -n ' unloaded$' "$work/calls.txt" | head -n 1 | cut -d: -f1)
for name in client data nodeident; do
  detach=$(grep -nx "$name unloaded" "$work/calls.txt" | cut -d: -f1)
  [ -n "$detach" ] || show "$name was never unloaded"
  line=0
  while IFS= read -r entry; do
    line=$((line + 1))
    case "$entry" in *" unloaded") continue ;; esac
    [ "$(library_of "$entry")" = "$name" ] || continue
    [ "$line" -lt "$detach" ] || show "'$entry' reached $name after it was unloaded"
    [ "$way" != exit ] || [ "$line" -lt "$first_detach" ] || show "'$entry' came after the first detach"
  done <"$work/calls.txt"
done
echo "ok - shut-down by $way"
