# Sourced by the scripts that need a local S3 server. Not run on its own.

# start_s3rver COMMAND STORE LOG BUCKET [OPTION...]: starts s3rver (COMMAND,
# as scripts/install-s3rver.sh prints it) on a free loopback port, keeping its
# objects under STORE and its output in LOG, with BUCKET made; any further
# options go to s3rver as they are (--key/--cert for TLS). Sets
# server_pid (for the caller to stop) and s3rver_port; returns 1, with
# s3rver_port empty, when the server did not start.
start_s3rver() {
  local command=$1 store=$2 log=$3 bucket=$4
  shift 4
  "$command" --directory "$store" --address 127.0.0.1 --port 0 --configure-bucket "$bucket" "$@" \
    >"$log" 2>&1 &
  server_pid=$!
  s3rver_port=
  for _ in $(seq 1 600); do
    s3rver_port=$(sed -n 's/.*S3rver listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
    [[ -n "$s3rver_port" ]] && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
