#!/usr/bin/env bash
# with_client_double.sh BIN CLIENT_DLL SCRIPT
# Lays out a host folder with the real zq_data.dll and zq_nodeident.dll and CLIENT_DLL, a client
# module double, as zq_client.dll, and runs SCRIPT there with HOLLET_CALL_LOG naming the doubles'
# log (the script may read it). The host's exit status is the result.
set -euo pipefail
bin=$1 client=$2 script=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/hollet-host.exe" "$bin/Hollet.dll" "$bin/ZQLuaRuntime.dll" "$bin/zq_data.dll" "$bin/zq_nodeident.dll" "$work/"
cp "$client" "$work/zq_client.dll"
HOLLET_CALL_LOG="$(winepath -w "$work/calls.log")" wine "$work/hollet-host.exe" \
  --addin "$(winepath -w "$work/Hollet.dll")" "$script"
