# source bench/pinning.sh [--native]
# Sourced by every bench/*/run once its build step is done and its EXIT trap is set, before it
# starts anything it times, in --smoke runs too: the run, and every process it starts from then
# on, keeps to one set of CPUs, HOLLET_BENCH_CPUS (a CPU list as taskset takes it, e.g. 3 or 8-11;
# by default the last four of those the run was started on, away from CPU 0 where the system's
# own work tends to land), and the first line of the run's output says which.
#
# Under Wine every call to the wineserver costs several times more when the caller and the server
# sit on different cores, so figures swing with wherever the scheduler puts the two. A run that
# starts Wine (after scripts/env.sh) therefore gets a wineserver of its own, started inside the
# set: the one already serving the build's prefix runs wherever it was started, and a test run
# keeps it for the suites beside the benchmarks' smoke runs, so it is never touched. The run's
# prefix is a copy of the build's registry with the build's C: drive shared, gone at exit with its
# wineserver and every Wine process in it. --native: the run starts no Wine, so none of that.

bench_pin() {
  local allowed
  allowed=$(taskset -c -p $$) && allowed=${allowed##*: }
  if [ -z "${HOLLET_BENCH_CPUS:-}" ]; then
    local part
    HOLLET_BENCH_CPUS=$(for part in ${allowed//,/ }; do seq "${part%-*}" "${part#*-}"; done | tail -n 4 | paste -sd,)
  fi
  if ! taskset -c -p "$HOLLET_BENCH_CPUS" $$ >/dev/null 2>&1; then
    local online
    online=$(cat /sys/devices/system/cpu/online 2>/dev/null) || online=unknown
    echo "$0: HOLLET_BENCH_CPUS=$HOLLET_BENCH_CPUS is not a set of CPUs this run can keep to (online: $online)" >&2
    exit 2
  fi
  bench_cpus=$(taskset -c -p $$) && bench_cpus=${bench_cpus##*: }

  if [ "${1:-}" = --native ]; then
    echo "pinned to CPUs $bench_cpus (HOLLET_BENCH_CPUS)"
    return 0
  fi
  local build_prefix=$WINEPREFIX
  bench_prefix=$(mktemp -d "${TMPDIR:-/tmp}/hollet-bench-wine.XXXXXX")
  cp -a "$build_prefix/.update-timestamp" "$build_prefix"/*.reg "$build_prefix/dosdevices" "$bench_prefix/"
  local drive_c
  drive_c=$(readlink -e "$build_prefix/dosdevices/c:") || { echo "$0: $build_prefix has no C: drive" >&2; exit 1; }
  ln -sfn "$drive_c" "$bench_prefix/dosdevices/c:"
  export WINEPREFIX=$bench_prefix
  # Lasting a minute past its last client, the server also goes when a killed run cannot stop it.
  wineserver -p60 </dev/null >/dev/null 2>&1 || { echo "$0: no wineserver could be started" >&2; exit 1; }
  # Output nowhere: a service started here would hold the run's output open after it ends.
  wineboot </dev/null >/dev/null 2>&1 || true
  echo "pinned to CPUs $bench_cpus (HOLLET_BENCH_CPUS), with a wineserver of its own started there"
}

# Stops the run's wineserver and every Wine process of its prefix, then removes the prefix and the
# folder this Wine keeps the server's socket in (the prefix's file `wineserver` names it).
bench_unpin() {
  [ -n "${bench_prefix:-}" ] || return 0
  WINEPREFIX=$bench_prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$bench_prefix wineserver -w 2>/dev/null || true
  local server_folder
  server_folder=$(cat "$bench_prefix/wineserver" 2>/dev/null) || true
  case $server_folder in wine-??????) rm -rf "${TMPDIR:-/tmp}/$server_folder" ;; esac
  rm -rf "$bench_prefix"
  bench_prefix=
}

# The run's own EXIT trap still runs, after this one.
bench_take_exit_trap() {
  eval "set -- $(trap -p EXIT)"
  bench_run_exit=${3:-}
}
if [ "${1:-}" != --native ]; then
  bench_take_exit_trap
  trap 'bench_unpin; eval "$bench_run_exit"' EXIT
fi
bench_pin "$@"
