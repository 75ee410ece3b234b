#!/usr/bin/env bash
# with_small_disk.sh FOLDER COMMAND...: mounts a file system of 1 MiB (tmpfs) of its own on FOLDER,
# runs COMMAND, and unmounts it again however COMMAND ends. Mounting needs root: without it the
# suite is skipped (status 77).
set -euo pipefail
folder=$1
shift
if [ "$(id -u)" != 0 ]; then
  echo "skipped: mounting a file system of its own needs root"
  exit 77
fi
mkdir -p "$folder"
mountpoint -q "$folder" && umount "$folder"
mount -t tmpfs -o size=1m,mode=0777 hollet-small-disk "$folder"
trap 'umount "$folder" 2>/dev/null || umount -l "$folder"' EXIT
"$@"
