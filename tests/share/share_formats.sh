#!/usr/bin/env bash
# share_formats.sh TOP: scripts/share --list, the list `linkinfo --check` reads back, and --json,
# one object per file.
set -euo pipefail
source "$(dirname "$0")/share_helpers.sh" "$1"

mkdir -p "$work/files/back\\slash" "$work/files/line"$'\n'"feed"
cd "$work/files"
# Small files, whose CID is the SHA-1 of the whole file, as queryd's GCID is.
given=("a b.bin" "back\\slash/c.bin" "line"$'\n'"feed/d.bin" "gone.bin" $'\xe9.bin' "a b.bin")
for file in "${given[@]}"; do
  [ "$file" = gone.bin ] || head -c $((RANDOM % 5000 + 1)) /dev/urandom >"$file"
done
missing="share: gone.bin: no such file"
not_utf8=$'share: \xe9.bin: the name cannot be passed to Windows (it is not UTF-8)'

expect 1 "a b.bin brask://" "$missing"$'\n'"$not_utf8" -- --list -- "${given[@]}"
cp "$work/out" "$work/links.txt"
expect 1 "brask://" "$missing"$'\n'"$not_utf8" -- -- "${given[@]}"
human_links=$(grep '^brask://' "$work/out")
# The list: the file as given and its link, the same link as the text form gives, and a file with a
# backslash or a line break in its path written as sha1sum writes it.
expected_list=$(printf '%s\n' "a b.bin" '\back\\slash/c.bin' '\line\nfeed/d.bin' "a b.bin" |
  paste -d ' ' - <(printf '%s\n' "$human_links"))
[ "$(cat "$work/links.txt")" = "$expected_list" ] || fail "the list is '$(cat "$work/links.txt")', expected '$expected_list'"
echo "ok - --list: a line per file with a link, the text form's link"

status=0
"$native/linkinfo" --check "$work/links.txt" >"$work/checked" 2>"$work/check.err" || status=$?
[ $status = 0 ] && [ ! -s "$work/check.err" ] || fail "linkinfo --check: status $status, $(cat "$work/check.err")"
[ "$(cat "$work/checked")" = "a b.bin: OK
back\\x5Cslash/c.bin: OK
line\\x0Afeed/d.bin: OK
a b.bin: OK" ] || fail "linkinfo --check said '$(cat "$work/checked")'"
printf 'x' >>"back\\slash/c.bin"
status=0
"$native/linkinfo" --check "$work/links.txt" >"$work/checked" 2>"$work/check.err" || status=$?
[ $status = 1 ] || fail "linkinfo --check of a changed file: status $status"
[ "$(sed -n 2p "$work/checked")" = "back\\x5Cslash/c.bin: FAILED (size and cid differ)" ] ||
  fail "linkinfo --check of a changed file said '$(cat "$work/checked")'"
[ "$(cat "$work/check.err")" = "linkinfo: WARNING: 1 file did NOT match its link" ] ||
  fail "linkinfo --check of a changed file warned '$(cat "$work/check.err")'"
echo "ok - linkinfo --check reads the list back: all OK, then the changed file FAILED"

# --json: an object per file in the order given, the fields of each link or the error, nothing on
# stderr but the build's steps.
expect 1 "{" "" -- --json -- "${given[@]}"
python3 - "$work/out" "${given[@]}" <<'PY' || fail "--json printed $(cat "$work/out")"
import hashlib, json, os, sys

lines = open(sys.argv[1], "rb").read().decode("utf-8").splitlines()
given = [os.fsencode(name) for name in sys.argv[2:]]
assert len(lines) == len(given), lines
for line, file in zip(lines, given):
    record = json.loads(line)
    shown = file.decode("utf-8", "replace")
    assert record["file"] == shown, (record, shown)
    if file == b"gone.bin":
        assert record == {"file": shown, "error": "gone.bin: no such file"}, record
    elif file == b"\xe9.bin":
        assert record == {"file": shown, "error": "\ufffd.bin: the name cannot be passed to Windows (it is not "
                                                  "UTF-8)"}, record
    else:
        content = open(file, "rb").read()
        digest = hashlib.sha1(content).hexdigest().upper()
        assert list(record) == ["file", "name", "size", "cid", "gcid", "link"], record
        assert record["name"] == shown.split("/")[-1], record
        assert (record["size"], record["cid"], record["gcid"]) == (len(content), digest, digest), record
        assert record["link"].startswith("brask://"), record
PY
echo "ok - --json: an object per file, in order, with its name, size, CID, GCID and link or its error"
