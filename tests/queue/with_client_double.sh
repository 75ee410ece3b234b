#!/usr/bin/env bash
# with_recording_queue.sh BIN DOUBLES_DIR SCRIPT
# Lays out a host folder with the real zq_data.dll and zq_nodeident.dll and the recording client
# module as zq_client.dll, and runs SCRIPT there with HOLLET_CALL_LOG naming the doubles' log
# (the script reads it). The host's exit status is the result.
set -euo pipefail
bin=$1 doubles=$2 script=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/hollet-host.exe" "$bin/Hollet.dll" "$bin/ZQLuaRuntime.dll" "$bin/zq_data.dll" "$bin/zq_nodeident.dll" "$work/"
cp "$doubles/recording_queue_module.dll" "$work/zq_client.dll"
HOLLET_CALL_LOG="$(winepath -w "$work/calls.log")" wine "$work/hollet-host.exe" \
  --addin "$(winepath -w "$work/Hollet.dll")" "$script"
