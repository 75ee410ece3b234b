#!/usr/bin/env bash
# with_sparse_file.sh SIZE COMMAND [ARGS...]
# Makes a sparse file of SIZE bytes (random bytes where the CID's samples fall, holes elsewhere),
# runs COMMAND with every %SPARSE% in ARGS replaced by the file's Windows path, and removes the file.
set -euo pipefail
size=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/large.bin
truncate -s "$size" "$file"
for offset in 0 $((size / 3)) $((size - 20480)); do
  head -c 20480 /dev/urandom | dd of="$file" bs=20480 seek="$offset" oflag=seek_bytes conv=notrunc status=none
done
[ "$(stat -c %s "$file")" = "$size" ] || { echo "the sparse file is not $size bytes" >&2; exit 1; }
windows=$(winepath -w "$file")
"${@//%SPARSE%/"$windows"}"
