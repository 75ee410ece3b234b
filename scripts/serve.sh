# Sourced by the commands that talk to a local server (scripts/share, the end-to-end suites, the
# query benchmark): a scratch folder `work` that goes at exit, and a server started in the
# background whose first line says where it listens.

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# start_server COMMAND...: runs COMMAND, waits for its "listening on HOST:PORT" line and sets
# server_address to HOST:PORT. Its further output is drained.
start_server() {
  mkfifo "$work/server.out"
  "$@" >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  exec 3<"$work/server.out"
  local line
  if ! read -r line <&3; then
    echo "the server did not start: $(head -n 1 "$work/server.err")" >&2
    exit 1
  fi
  cat <&3 >/dev/null &
  server_address=${line#listening on }
}
