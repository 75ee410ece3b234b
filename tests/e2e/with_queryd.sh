#!/usr/bin/env bash
# with_queryd.sh NATIVE_BIN HOST_EXE SCRIPT [ARGS...]
# Makes a folder of sample files, indexes it with a real queryd, serves it on a free loopback port
# and runs SCRIPT in the host with ZQ_QUERY_SERVER pointing there. The script gets the sample
# folder as arg[1] (Windows form), a folder that is not indexed as arg[2], the GCID of
# "sample one.bin" as arg[3], then ARGS. Lines the script prints as "link: ..." are checked with
# linkinfo against the "expect: ..." lines that follow them, and "verify: FILE" (a Windows path on
# drive Z:) checks FILE against that link with linkinfo --verify (name, size, sampled CID, tid).
# With HOLLET_E2E_MANY_FILES=N the indexed folder also holds "many\", N files of sizes on both
# sides of 61,440 bytes with Chinese names. "gcids.txt" beside the two folders lists every
# indexed file's GCID, the SHA-1 of its content, as sha1sum prints it ("./many/NAME").
set -euo pipefail
native=$1 host_exe=$2 script=$3
shift 3

source "$(dirname "$0")/../../scripts/serve.sh"

mkdir -p "$work/indexed" "$work/unknown"
head -c 100000 /dev/urandom > "$work/indexed/sample one.bin"
printf 'short text\n' > "$work/indexed/short.txt"
head -c 70000 /dev/urandom > "$work/unknown/not indexed.bin"
if [ "${HOLLET_E2E_MANY_FILES:-0}" -gt 0 ]; then
  mkdir "$work/indexed/many"
  sizes=(1 61439 61440 61441 100000 20480 250000 40960 61500 3)
  for ((i = 1; i <= HOLLET_E2E_MANY_FILES; i++)); do
    size=${sizes[$(( (i - 1) % ${#sizes[@]} ))]}
    head -c $((size + i / ${#sizes[@]})) /dev/urandom > "$work/indexed/many/文件 $i 资料.bin"
  done
fi
(cd "$work/indexed" && find . -type f -print0 | xargs -0 sha1sum) > "$work/gcids.txt"
"$native/queryd" index --db "$work/catalogue.db" "$work/indexed" >/dev/null

start_server "$native/queryd" serve --db "$work/catalogue.db" --listen 127.0.0.1:0

gcid=$(sha1sum "$work/indexed/sample one.bin" | cut -c1-40 | tr a-f A-F)
status=0
ZQ_QUERY_SERVER="$server_address" wine "$host_exe" "$script" "$(winepath -w "$work/indexed")" \
  "$(winepath -w "$work/unknown")" "$gcid" "$@" >"$work/script.out" || status=$?
cat "$work/script.out"
[ $status -eq 0 ] || exit $status

# Every link the script printed must decode to what it expected of it.
while IFS= read -r entry; do
  case "$entry" in
    "link: "*) link=${entry#link: }
               "$native/linkinfo" "$link" > "$work/linkinfo.out" || { cat "$work/linkinfo.out"; exit 1; } ;;
    "verify: "*) file=${entry#verify: } file=${file#[Zz]:} file=${file//\\//}
               "$native/linkinfo" --verify "$file" "$link" > "$work/verify.out" || {
                 echo "linkinfo --verify does not accept the link for $file:"; cat "$work/verify.out"; exit 1; } ;;
    "expect: "*) want=${entry#expect: }
               grep -qxF -- "$want" "$work/linkinfo.out" || {
                 echo "linkinfo does not show '$want':"; cat "$work/linkinfo.out"; exit 1; } ;;
  esac
done <"$work/script.out"
