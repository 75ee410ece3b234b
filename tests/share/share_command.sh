#!/usr/bin/env bash
# share_command.sh TOP: scripts/share as a user runs it, and scripts/share.lua's own failure lines.
set -euo pipefail
source "$(dirname "$0")/share_helpers.sh" "$1"

mkdir -p "$work/files/a folder"
file="$work/files/o'neil 文件.bin"
head -c 100000 /dev/urandom >"$file"
: >"$work/files/empty.bin"
mkfifo "$work/files/pipe"
version=$(sed -n 's/^set(HOLLET_VERSION \([0-9.]*\))$/\1/p' "$top/cmake/settings.cmake")
try="Try 'scripts/share --help'."

expect 0 "usage: scripts/share [--list | --json] [--] FILE..." "" -- --help
expect 0 "usage: scripts/share [--list | --json] [--] FILE..." "" -- -h
expect 0 "share (Hollet) $version" "" -- --version
expect 2 "" "share: FILE is missing"$'\n'"$try" --
expect 2 "" "share: unknown option --all"$'\n'"$try" -- --all "$file"
expect 2 "" "share: --list and --json do not go together"$'\n'"$try" -- --list --json "$file"
expect 1 "" "share: $work/files/gone.bin: no such file" -- "$work/files/gone.bin"
expect 1 "" "share: $work/files/a folder is a folder: share takes files" -- "$work/files/a folder"
expect 1 "" "share: $work/files/pipe is not a regular file" -- "$work/files/pipe"
expect 1 "" "share: $work/files/empty.bin is empty: an empty file has no content identifier to share" \
  -- "$work/files/empty.bin"
for option in -- --list --json; do
  grep -qF -- "  $option " <("$share" --help) || fail "--help does not tell $option"
done
echo "ok - --help tells --, --list and --json"

# The link of a file whose name holds a space, a quote and Chinese, and nothing on stderr.
expect 0 "brask://" "" -- "$file"
link=$(head -n 1 "$work/out")
for line in "name: o'neil 文件.bin" "size: 100000" "tid: ok"; do
  grep -qxF -- "$line" "$work/out" || fail "the share output lacks '$line'"
done
"$native/linkinfo" --verify "$file" "$link" >/dev/null || fail "linkinfo --verify does not accept the link"
echo "ok - the link verifies against its file"

# Several files in one run: each sharable file's link and what it carries, in the order given with
# a blank line between two; one line on stderr, in the same order, for each file that has none.
small="$work/files/small 小.txt"
printf 'a small file\n' >"$small"
expect 1 "brask://" "share: $work/files/gone.bin: no such file
share: $work/files/a folder is a folder: share takes files
share: $work/files/empty.bin is empty: an empty file has no content identifier to share" \
  -- "$file" "$work/files/gone.bin" "$work/files/a folder" "$small" "$work/files/empty.bin"
blocks=$(awk 'BEGIN { RS = ""; n = 0 } { n++ } END { print n }' "$work/out")
[ "$blocks" = 2 ] || fail "several files: $blocks blocks on stdout, expected 2: $(cat "$work/out")"
for n in 1 2; do
  awk -v n=$n 'BEGIN { RS = "" } NR == n' "$work/out" >"$work/block"
  link=$(head -n 1 "$work/block")
  [ $n = 1 ] && expected_file=$file || expected_file=$small
  grep -qxF -- "name: $(basename "$expected_file")" "$work/block" || fail "block $n names another file: $(cat "$work/block")"
  "$native/linkinfo" --verify "$expected_file" "$link" >/dev/null || fail "block $n does not verify against its file"
done
echo "ok - several files: two links in order, each verified against its file"

expect 0 "brask://" "" -- "$small" "$file" "$small"
[ "$(grep -c '^brask://' "$work/out")" = 3 ] || fail "three files given, $(grep -c '^brask://' "$work/out") links"
[ "$(grep -c '^$' "$work/out")" = 2 ] || fail "three blocks need two blank lines: $(cat "$work/out")"
echo "ok - every file shared: status 0, a file given twice shared twice"

# The bundled script against a server whose catalogue holds another file.
head -c 5000 /dev/urandom >"$work/other.bin"
"$native/queryd" index --db "$work/catalogue.db" "$work/other.bin" >/dev/null
start_server "$native/queryd" serve --db "$work/catalogue.db" --listen 127.0.0.1:0
status=0
ZQ_QUERY_SERVER="$server_address" wine "$top/build/win/bin/hollet-host.exe" "$top/scripts/share.lua" \
  "$(winepath -w "$file")" "$(winepath -w "$work/other.bin")" >"$work/out" 2>"$work/err" || status=$?
[ $status -eq 1 ] || fail "share.lua with a file the server does not know exited with $status"
[ ! -s "$work/err" ] || fail "share.lua said '$(cat "$work/err")'"
[ "$(sed -n 1p "$work/out")" = "no link: the query server does not know this file" ] ||
  fail "share.lua printed '$(cat "$work/out")'"
[ "$(sed -n 2p "$work/out" | cut -c1-8)" = "brask://" ] || fail "share.lua printed '$(cat "$work/out")'"
[ "$(wc -l <"$work/out")" = 2 ] || fail "share.lua printed '$(cat "$work/out")'"
echo "ok - share.lua: one line per file in order, the unknown file's reason beside the known one's link"
