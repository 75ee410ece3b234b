#!/usr/bin/env bash
# with_server.sh HOST_EXE SCRIPT SCRIPT_ARG -- SERVER_COMMAND...
# Starts SERVER_COMMAND (it prints "listening on 127.0.0.1:PORT" first), runs SCRIPT in the host
# with ZQ_QUERY_SERVER pointing there, a sample file as arg[1] and SCRIPT_ARG as arg[2], and stops
# the server. The host's exit status is the result; anything on its stderr fails the run.
set -euo pipefail
host_exe=$1 script=$2 script_arg=$3
[ "$4" = "--" ] || { echo "usage: with_server.sh HOST_EXE SCRIPT SCRIPT_ARG -- SERVER_COMMAND..."; exit 2; }
shift 4

source "$(dirname "$0")/../../scripts/serve.sh"

head -c 80000 /dev/urandom > "$work/sample.bin"
start_server "$@"
ZQ_QUERY_SERVER="$server_address" wine "$host_exe" "$script" "$(winepath -w "$work/sample.bin")" \
  "$script_arg" 2>"$work/stderr"
if [ -s "$work/stderr" ]; then
  cat "$work/stderr"
  exit 1
fi
