#!/usr/bin/env bash
# check_shutdown.sh BIN DOUBLES_DIR SCRIPT
# Lays out a host folder whose zq_client.dll, zq_data.dll and zq_nodeident.dll are recording
# doubles, runs SCRIPT in it and checks the order in which the add-in let go of them.
set -euo pipefail
bin=$1 doubles=$2 script=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/hollet-host.exe" "$bin/Hollet.dll" "$bin/ZQLuaRuntime.dll" "$work/"
cp "$doubles/recording_queue_module.dll" "$work/zq_client.dll"
cp "$doubles/recording_data.dll" "$work/zq_data.dll"
cp "$doubles/recording_nodeident.dll" "$work/zq_nodeident.dll"

log="$work/calls.log"
HOLLET_CALL_LOG="$(winepath -w "$log")" wine "$work/hollet-host.exe" --addin "$(winepath -w "$work/Hollet.dll")" \
  "$script"
tr -d '\r' <"$log" >"$work/calls.txt"
# The calls, in order; then the three libraries unload (the loader chooses their order, since they
# are freed from within the add-in's own unloading), after the last call into any of them.
grep -v ' unloaded$' "$work/calls.txt" >"$work/calls_only.txt" || true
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
if ! diff -u "$work/expected.txt" "$work/calls_only.txt"; then
  echo "the add-in let go of the host's libraries in another order"
  exit 1
fi
calls=$(wc -l <"$work/calls_only.txt")
if [ "$(head -n "$calls" "$work/calls.txt")" != "$(cat "$work/calls_only.txt")" ]; then
  echo "a library was unloaded before the last call into the host's libraries:"
  cat "$work/calls.txt"
  exit 1
fi
for name in client data nodeident; do
  grep -qx "$name unloaded" "$work/calls.txt" || { echo "$name was never unloaded"; cat "$work/calls.txt"; exit 1; }
done
echo "ok - shut-down order"
