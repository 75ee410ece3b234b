#!/usr/bin/env bash
# usage.sh TOP: each command of scripts/ keeps the command-line rules of the README: --help and -h
# print its usage on stdout and exit 0; an unknown option is a usage error on stderr, exit status 2,
# before anything is set up, built or started. scripts/test is left out: a regression there would
# start a whole test run inside this one.
set -uo pipefail
top=$1
status=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
fail() { echo "FAIL: $*"; status=1; }
for command in share setup build package reproduce; do
  for help in --help -h; do
    "$top/scripts/$command" "$help" >"$out" 2>"$err"; code=$?
    [ $code = 0 ] || fail "scripts/$command $help: exit status $code"
    grep -q "scripts/$command" "$out" || fail "scripts/$command $help: no usage on stdout"
    [ ! -s "$err" ] || fail "scripts/$command $help: wrote to stderr: $(head -n 1 "$err")"
  done
  "$top/scripts/$command" --no-such-option >"$out" 2>"$err"; code=$?
  [ $code = 2 ] || fail "scripts/$command --no-such-option: exit status $code"
  [ -s "$err" ] || fail "scripts/$command --no-such-option: nothing on stderr"
  [ ! -s "$out" ] || fail "scripts/$command --no-such-option: wrote to stdout: $(head -n 1 "$out")"
done
[ $status = 0 ] && echo "every command keeps the command-line rules"
exit $status
