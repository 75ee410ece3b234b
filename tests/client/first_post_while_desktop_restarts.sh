#!/usr/bin/env bash
# first_post_while_desktop_restarts.sh BIN_DIR ROUNDS
# Processes whose first queue client is made while the prefix's desktop process ends or starts
# again: each round one client_exit_probe runs to its end, and after a pause that falls around the
# moment the desktop closes behind it (about a second after its last process), several probes
# start together. Every one must make its queue client and post its queries (the probe's exit
# status 11 is a failed Init, 12 a failed Post).
set -uo pipefail
bin=$1 rounds=$2 together=8
errors=$(mktemp -d)
trap 'rm -rf "$errors"' EXIT

failures=0
for ((round = 1; round <= rounds; round++)); do
  wine "$bin/client_exit_probe.exe" exit-outstanding 9 </dev/null >/dev/null 2>&1
  sleep "$(awk -v r="$round" -v n="$rounds" 'BEGIN { printf "%.2f", 1 + 1.5 * (r - 1) / (n > 1 ? n - 1 : 1) }')"
  pids=()
  for ((i = 1; i <= together; i++)); do
    wine "$bin/client_exit_probe.exe" exit-outstanding 9 </dev/null >/dev/null 2>"$errors/$i" &
    pids+=($!)
  done
  for ((i = 1; i <= together; i++)); do
    status=0
    wait "${pids[$((i - 1))]}" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "round $round: a probe exited with status $status"
      head -n 5 "$errors/$i"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] || { echo "$failures of $((rounds * together)) probes could not post"; exit 1; }
echo "$((rounds * together)) probes posted, started in $rounds rounds"
