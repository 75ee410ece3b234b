#!/usr/bin/env bash
# bench/pinning_test.sh: bench/pinning.sh as the benchmarks use it, with real Wine. For each
# setting of HOLLET_BENCH_CPUS a small run sources it from a prefix whose wineserver is already up
# (as the test run's is beside the smoke runs) and starts a host; the case checks the line the run
# prints, the CPUs of every process of the run's prefix, the run's own EXIT trap, and afterwards
# that the run's prefix, its wineserver and its socket folder are gone while the wineserver that
# was up before is still the same process.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/env.sh"
work=$(mktemp -d)

# The prefix the runs start from: the build's registry and C: drive, as bench/pinning.sh itself
# makes one, with a wineserver of this suite's own that stays up throughout.
outer=$work/outer
mkdir "$outer"
cp -a "$WINEPREFIX/.update-timestamp" "$WINEPREFIX"/*.reg "$WINEPREFIX/dosdevices" "$outer/"
ln -sfn "$(readlink -e "$WINEPREFIX/dosdevices/c:")" "$outer/dosdevices/c:"
export WINEPREFIX=$outer
cleanup() {
  WINEPREFIX=$outer wineserver -k 2>/dev/null || true
  WINEPREFIX=$outer wineserver -w 2>/dev/null || true
  local folder
  folder=$(cat "$outer/wineserver" 2>/dev/null) || true
  case $folder in wine-??????) rm -rf "${TMPDIR:-/tmp}/$folder" ;; esac
  rm -rf "$work"
}
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot </dev/null >/dev/null 2>&1 || true

fail() { echo "FAILED: $*"; exit 1; }

# The socket folder of a prefix's wineserver, and the pid of the server that runs there (a client
# passes through that folder too, while it connects).
server_folder() { echo "${TMPDIR:-/tmp}/$(cat "$1/wineserver")"; }
server_of() {
  local folder proc
  folder=$(server_folder "$1")
  for proc in /proc/[0-9]*; do
    case $(readlink "$proc/exe" 2>/dev/null) in */wineserver*) ;; *) continue ;; esac
    case $(readlink "$proc/cwd" 2>/dev/null) in "$folder"/*) echo "${proc#/proc/}"; return ;; esac
  done
}
outer_server=$(server_of "$outer")
[ -n "$outer_server" ] || fail "the suite's own wineserver did not start"

# Every CPU of a list as taskset takes it, one a line.
cpus_of() {
  local part
  for part in ${1//,/ }; do seq "${part%-*}" "${part#*-}"; done
}
allowed=$(taskset -c -p $$) && allowed=${allowed##*: }
mapfile -t all < <(cpus_of "$allowed")
first=${all[0]} last=${all[-1]}
default=$(printf '%s\n' "${all[@]}" | tail -n 4 | paste -sd,)
online=$(cat /sys/devices/system/cpu/online)

same_cpus() { [ "$(cpus_of "$1" | paste -sd,)" = "$(cpus_of "$2" | paste -sd,)" ]; }

# The run: pinned as a benchmark is, it starts a host that waits until told to end and, while it
# waits, lists every process of its prefix with that process's CPUs; then its own EXIT trap speaks.
cat >"$work/wait.lua" <<'LUA'
io.open(arg[1], "w"):close()
assert(host.run_until(function()
  local f = io.open(arg[2])
  if f then f:close() end
  return f ~= nil
end, 60000), "not told to end")
LUA
cat >"$work/run" <<'RUN'
set -euo pipefail
source "$1/scripts/env.sh"
trap 'echo "own trap ran"' EXIT
source "$1/bench/pinning.sh" ${2:-}
echo "prefix $WINEPREFIX"
[ "${2:-}" != --native ] || exit 0
echo "server folder ${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver")"
ready=$3/ready stop=$3/stop
rm -f "$ready" "$stop"
wine "$1/build/win/bin/hollet-host.exe" "$(winepath -w "$3/wait.lua")" "$(winepath -w "$ready")" \
  "$(winepath -w "$stop")" </dev/null >/dev/null 2>&1 &
host=$!
while [ ! -e "$ready" ]; do
  kill -0 "$host" 2>/dev/null || { echo "the host ended before it was ready" >&2; exit 1; }
  sleep 0.1
done
for proc in /proc/[0-9]*; do
  if tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
    echo "process $(sed -n 's/^Cpus_allowed_list:\s*//p' "$proc/status") $(tr '\0' ' ' <"$proc/cmdline")"
  fi
done
: >"$stop"
wait "$host"
RUN

# A process of the given prefix still running, if any.
process_of() {
  local proc
  for proc in /proc/[0-9]*; do
    if tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qxF "WINEPREFIX=$1"; then
      tr '\0' ' ' <"$proc/cmdline"
      return
    fi
  done
}

# check PARENT_CPUS SETTING STATUS EXPECTED [--native]: the run, started on PARENT_CPUS with
# HOLLET_BENCH_CPUS=SETTING (- for unset), ends with STATUS, pinned to EXPECTED when that is 0.
check() {
  local parent=$1 setting=$2 status=$3 expected=$4 mode=${5:-} got=0
  local name="on CPUs $parent, HOLLET_BENCH_CPUS=$setting${mode:+ $mode}"
  local -a env=(env -u HOLLET_BENCH_CPUS)
  [ "$setting" = - ] || env=(env HOLLET_BENCH_CPUS="$setting")
  "${env[@]}" taskset -c "$parent" bash "$work/run" "$top" "$mode" "$work" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, expected $status: $(cat "$work/out" "$work/err")"
  [ "$(tail -n 1 "$work/out")" = "own trap ran" ] || fail "$name: the run's own EXIT trap did not run last"
  local server
  server=$(server_of "$outer")
  [ "$server" = "$outer_server" ] || fail "$name: the wineserver that was up before ($outer_server) is gone: ${server:-none} serves"
  if [ "$status" != 0 ]; then
    local refusal="$work/run: HOLLET_BENCH_CPUS=$setting is not a set of CPUs this run can keep to (online: $online)"
    [ "$(cat "$work/err")" = "$refusal" ] || fail "$name: stderr is '$(cat "$work/err")'"
    [ "$(wc -l <"$work/out")" = 1 ] || fail "$name: it went on: $(cat "$work/out")"
    echo "ok - $name: refused"
    return
  fi
  [ ! -s "$work/err" ] || fail "$name: stderr is '$(cat "$work/err")'"
  local line list prefix
  line=$(head -n 1 "$work/out")
  list=${line#pinned to CPUs } list=${list%% *}
  same_cpus "$list" "$expected" || fail "$name: first line '$line', expected CPUs $expected"
  prefix=$(sed -n 's/^prefix //p' "$work/out")
  if [ "$mode" = --native ]; then
    [ "$line" = "pinned to CPUs $list (HOLLET_BENCH_CPUS)" ] || fail "$name: first line '$line'"
    [ "$prefix" = "$outer" ] || fail "$name: the run's prefix is $prefix, not the one it started with"
    echo "ok - $name: $line"
    return
  fi
  [ "$line" = "pinned to CPUs $list (HOLLET_BENCH_CPUS), with a wineserver of its own started there" ] ||
    fail "$name: first line '$line'"
  [ -n "$prefix" ] && [ "$prefix" != "$outer" ] || fail "$name: the run has no prefix of its own"
  local processes cpus command
  processes=$(sed -n 's/^process //p' "$work/out")
  grep -q 'wineserver' <<<"$processes" && grep -q 'hollet-host' <<<"$processes" ||
    fail "$name: its wineserver and its host are not both among its processes: $processes"
  while read -r cpus command; do
    same_cpus "$cpus" "$expected" || fail "$name: $command ran on CPUs $cpus"
  done <<<"$processes"
  [ ! -e "$prefix" ] || fail "$name: its prefix $prefix is still there"
  [ -z "$(process_of "$prefix")" ] || fail "$name: a process of its prefix still runs: $(process_of "$prefix")"
  local folder
  folder=$(sed -n 's/^server folder //p' "$work/out")
  [ ! -e "$folder" ] || fail "$name: its wineserver's folder $folder is still there"
  echo "ok - $name: $line, $(wc -l <<<"$processes") processes there"
}

check "$allowed" - 0 "$default"
check "$allowed" "$last" 0 "$last"
check "$allowed" "$first,$last" 0 "$first,$last"
check "$first" - 0 "$first"
check "$first" "$last" 0 "$last"
check "$allowed" - 0 "$default" --native
check "$allowed" 99999 2 -
check "$allowed" one 2 -
check "$allowed" "" 0 "$default"
