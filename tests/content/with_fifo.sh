#!/bin/bash
# with_fifo.sh BASE COMMAND...: runs COMMAND with one more argument, the Unix path of a folder of
# its own under BASE. The folder holds a FIFO, "fifo", that a process of this script keeps open
# for reading and writing and never writes, so that a read of it waits for good; regular files
# whose names are the system's device names in any folder (COM1, com1.txt, aux.c); and plain.txt.
# Both go afterwards; the exit status is COMMAND's.
set -euo pipefail
base=$1
shift
mkdir -p "$base"
dir=$(mktemp -d "$base/run.XXXXXX")
holder=
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/fifo"
sleep 100000 <>"$dir/fifo" &  # read and write: this open never waits for a partner
holder=$!
for name in COM1 com1.txt aux.c plain.txt; do printf 'a regular file\n' >"$dir/$name"; done
status=0
"$@" "$dir" || status=$?
exit $status
