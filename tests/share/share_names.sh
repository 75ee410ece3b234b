#!/usr/bin/env bash
# share_names.sh TOP: scripts/share gives every file its own link or one line on stderr naming it,
# in the order given, whatever the file's name; each link checked against its own file.
set -euo pipefail
source "$(dirname "$0")/share_helpers.sh" "$1"

files=$work/files
mkdir -p "$files"
long_folder=$files/$(printf 'folder%.0s' {1..20})/$(printf 'nested%.0s' {1..20})
mkdir -p "$long_folder" "$files/odd?folder"
windows="the name cannot be passed to Windows"
# Each name, and what scripts/share must say of it: "" for a link, otherwise its stderr line after
# the file as given. A name with a control character is shown with \xNN for it.
names=(
  "plain.bin" ""
  "cr" ""
  $'cr\r' "cr\\x0D: $windows (it holds a control character)"
  $'line\nfeed.bin' "line\\x0Afeed.bin: $windows (it holds a control character)"
  $'bell\a.bin' "bell\\x07.bin: $windows (it holds a control character)"
  'star*.bin' "star*.bin: $windows (it holds the character *)"
  'what?.bin' "what?.bin: $windows (it holds the character ?)"
  'pipe|.bin' "pipe|.bin: $windows (it holds the character |)"
  'less<.bin' "less<.bin: $windows (it holds the character <)"
  'more>.bin' "more>.bin: $windows (it holds the character >)"
  'say"hi".bin' "say\"hi\".bin: $windows (it holds the character \")"
  'back\slash.bin' "back\\x5Cslash.bin: $windows (it holds the character \\)"
  'colon:.bin' "colon:.bin: $windows (it holds the character :)"
  'dot.' "dot.: $windows (it ends in a dot)"
  'space ' "space : $windows (it ends in a space)"
  $'\xe9t\xe9.bin' $'\xe9t\xe9.bin'": $windows (it is not UTF-8)"
  'COM1' "COM1: $windows (in Windows, COM1 names a device)"
  'com1.txt' "com1.txt: $windows (in Windows, com1 names a device)"
  'aux.c' "aux.c: $windows (in Windows, aux names a device)"
  'nul .txt' "nul .txt: $windows (in Windows, nul names a device)"
  'COM10.txt' ""
  'CONIN$' ""
  '-dash.bin' ""
  "$(printf 'L%.0s' {1..251}).bin" ""
  "$(printf '文%.0s' {1..84})" ""
  "a b 小.bin" ""
)
given=() linked=() expected_err=""
for ((n = 0; n < ${#names[@]}; n += 2)); do
  name=${names[n]} why=${names[n + 1]}
  # Sizes differ from file to file, so another file's link shows.
  head -c $((1000 + 997 * n)) /dev/urandom >"$files/$name"
  given+=("$files/$name")
  if [ -z "$why" ]; then linked+=("$files/$name"); else expected_err+="share: $files/$why"$'\n'; fi
done
# A full path far beyond 260 characters, a folder that Windows could not name, a symbolic link
# (which gives the link its own name), and a symbolic link to a file of such a folder.
head -c 3000 /dev/urandom >"$long_folder/deep.bin"
head -c 4000 /dev/urandom >"$files/odd?folder/inside.bin"
ln -s plain.bin "$files/alias.bin"
ln -s "odd?folder/inside.bin" "$files/inside alias.bin"
extras=("$long_folder/deep.bin" "$files/odd?folder/inside.bin" "$files/alias.bin" "$files/inside alias.bin")
given+=("${extras[@]}") linked+=("${extras[@]}")
[ ${#long_folder} -gt 260 ] || fail "the long folder's path is only ${#long_folder} bytes"

expect 1 "brask://" "${expected_err%$'\n'}" -- "${given[@]}"
echo "ok - one line on stderr, in order, for each name Windows cannot take"

# Every other file has a block of its own, in the order given, naming it and verified against it
# (its name, size, CID and the link's tid).
blocks=$(awk 'BEGIN { RS = ""; n = 0 } { n++ } END { print n }' "$work/out")
[ "$blocks" = ${#linked[@]} ] || fail "${#linked[@]} files with links, $blocks blocks: $(cat "$work/out")"
for n in "${!linked[@]}"; do
  awk -v n=$((n + 1)) 'BEGIN { RS = "" } NR == n' "$work/out" >"$work/block"
  link=$(head -n 1 "$work/block")
  file=${linked[n]}
  grep -qxF -- "name: ${file##*/}" "$work/block" || fail "block $((n + 1)) names another file than $file: $(cat "$work/block")"
  "$native/linkinfo" --verify "$file" "$link" >"$work/verified" ||
    fail "the link of $file does not verify: $(cat "$work/verified")"
done
echo "ok - ${#linked[@]} links in order, each verified against its own file"

# Where a symbolic link leads, the link is the target's but for the name.
alias_block=$(awk -v n=$((${#linked[@]} - 1)) 'BEGIN { RS = "" } NR == n' "$work/out")
plain_block=$(awk 'BEGIN { RS = "" } NR == 1' "$work/out")
[ "$(grep -v -e '^name: ' -e '^brask://' -e '^address: ' <<<"$alias_block")" = \
  "$(grep -v -e '^name: ' -e '^brask://' -e '^address: ' <<<"$plain_block")" ] ||
  fail "a symbolic link carries other content than its target: $alias_block"
"$native/linkinfo" --verify "$files/plain.bin" "$(head -n 1 <<<"$alias_block")" >"$work/verified" &&
  fail "the link of alias.bin verifies against plain.bin"
grep -qx 'name: differs: file "plain.bin", link "alias.bin"' "$work/verified" ||
  fail "alias.bin against plain.bin: $(cat "$work/verified")"
echo "ok - a symbolic link: its own name, its target's content"

# A name that starts with "-" is an option before "--".
expect 2 "" "share: unknown option -dash.bin"$'\n'"Try 'scripts/share --help'." -- -dash.bin
cd "$files"
expect 0 "brask://" "" -- -- -dash.bin
grep -qxF "name: -dash.bin" "$work/out" || fail "-dash.bin: $(cat "$work/out")"
