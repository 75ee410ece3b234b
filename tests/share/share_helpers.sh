# Sourced by the scripts/share suites with the checkout's folder: the programs they run, a scratch
# folder `work` that goes at exit (scripts/serve.sh), their checks and the run of one share.
top=$1
share=$top/scripts/share
native=$top/build/native/bin
source "$top/scripts/serve.sh"

fail() { echo "FAILED: $*"; exit 1; }
# stderr but for the build's steps: another suite, or another run of this one, may have changed
# what the next share finds to build.
without_steps() { grep -a -v -E '^(build|setup): ' "$1" || true; }
# expect STATUS STDOUT_START STDERR -- ARGS...: runs scripts/share ARGS with stdout in $work/out;
# STDERR is the whole of stderr ("" : empty) but for the build's steps.
expect() {
  local status=$1 out_start=$2 err=$3
  shift 4
  local got=0
  "$share" "$@" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" = "$status" ] || fail "share $*: status $got, expected $status ($(cat "$work/err"))"
  [ "$(head -c ${#out_start} "$work/out")" = "$out_start" ] || fail "share $*: stdout is '$(cat "$work/out")'"
  [ "$(without_steps "$work/err")" = "$err" ] || fail "share $*: stderr is '$(cat "$work/err")', expected '$err'"
  echo "ok - share $*"
}
