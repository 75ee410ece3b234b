#!/usr/bin/env bash
# without_server.sh HOST_EXE SCRIPT [ARGS...]
# Runs SCRIPT in the host with the leading arguments with_queryd.sh gives it (a folder holding
# "sample one.bin", a second folder, "-" where the GCID would be), then ARGS, but with
# ZQ_QUERY_SERVER naming a loopback port where no server listens.
set -euo pipefail
host_exe=$1 script=$2
shift 2

source "$(dirname "$0")/../../scripts/serve.sh"

mkdir -p "$work/indexed" "$work/unknown"
head -c 100000 /dev/urandom > "$work/indexed/sample one.bin"
start_server /usr/bin/python3 "$(dirname "$0")/../e2e/misbehaving_server.py" down
ZQ_QUERY_SERVER="$server_address" wine "$host_exe" "$script" "$(winepath -w "$work/indexed")" \
  "$(winepath -w "$work/unknown")" - "$@"
