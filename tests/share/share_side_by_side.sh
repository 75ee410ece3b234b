#!/usr/bin/env bash
# share_side_by_side.sh TOP: after a source changes, three scripts/share at once each give their
# link: one builds, the others wait for it, and the change is built. Repeated, since which one
# builds and when the others ask is up to the timing.
set -euo pipefail
source "$(dirname "$0")/share_helpers.sh" "$1"

# A source whose rebuild is short and whose program no share runs.
source_file=$top/server/tests/queryd_command_line_test.cpp
program=$native/queryd_command_line_test
for round in 1 2 3; do
  touch "$work/before"
  touch "$source_file"
  pids=()
  for n in 1 2 3; do
    head -c $((5000 * n + round)) /dev/urandom >"$work/file $n.bin"
    "$share" "$work/file $n.bin" >"$work/out $n" 2>"$work/err $n" &
    pids+=($!)
  done
  for n in 1 2 3; do
    status=0
    wait "${pids[n - 1]}" || status=$?
    [ $status = 0 ] || fail "round $round, share $n: status $status: $(cat "$work/err $n")"
    [ -z "$(without_steps "$work/err $n")" ] || fail "round $round, share $n said: $(cat "$work/err $n")"
    "$native/linkinfo" --verify "$work/file $n.bin" "$(head -n 1 "$work/out $n")" >/dev/null ||
      fail "round $round, share $n: the link does not verify"
  done
  [ "$program" -nt "$work/before" ] || fail "round $round: the changed source was not built"
  echo "ok - round $round: three shares side by side after a change, each with its link, the change built"
done
