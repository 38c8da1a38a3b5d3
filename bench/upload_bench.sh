#!/bin/sh
# Uploads the same 1 GiB file into the same local S3-compatible server
# (s3rver on a free loopback port), in one run: AWS_Request::PutFile (through
# upload_put, signature version 4 with the payload's SHA-256), curl -T with
# its --aws-sigv4 (unsigned payload, and again with the payload hashed and
# signed) and s3cmd put (one PUT, no multipart). Prints each one's wall time and peak memory and the ratios
# ours/peer, and checks that every object arrived whole (size and MD5 ETag).
#
# Usage: upload_bench.sh [UPLOAD_PUT]
# s3rver is installed once under $TMPDIR (or /tmp) with npm; s3cmd comes from
# the Debian package. The file and the server's data are removed at the end.
set -eu

put=${1:-$(dirname "$0")/../build/bench/upload_put}
tmp=${TMPDIR:-/tmp}
tools=$tmp/upload_bench_tools
work=$(mktemp -d "$tmp/upload_bench_XXXXXX")
server_pid=
cleanup() {
  status=$?
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

[ -x "$put" ] || { echo "upload_bench: no upload_put at $put" >&2; exit 1; }
if ! command -v s3cmd >/dev/null; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y -q s3cmd >/dev/null; else sudo apt-get install -y -q s3cmd >/dev/null; fi
fi
for tool in node npm curl s3cmd openssl python3 md5sum /usr/bin/time; do
  command -v $tool >/dev/null || { echo "upload_bench: $tool is missing" >&2; exit 1; }
done
s3rver=$tools/node_modules/.bin/s3rver
if [ ! -x "$s3rver" ]; then
  echo "installing s3rver 3.7.1 into $tools (once)..."
  npm install --prefix "$tools" --no-audit --no-fund --silent s3rver@3.7.1 >/dev/null
fi

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/s3"
"$s3rver" --address 127.0.0.1 --port "$port" --directory "$work/s3" --configure-bucket bench --silent &
server_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.2
done
endpoint=http://127.0.0.1:$port

# s3rver's fixed example credentials: nothing secret.
export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER
file=$work/report.vxarc
echo "writing 1 GiB of random bytes..."
head -c 1073741824 /dev/urandom > "$file"
md5=$(md5sum "$file" | cut -d' ' -f1)
: > "$work/s3cfg"

# measure NAME COMMAND...: wall seconds and peak resident KiB into $work/NAME.
measure() {
  name=$1
  shift
  cat "$file" > /dev/null  # the same warm page cache for everyone
  /usr/bin/time -f "%e %M" -o "$work/$name.time" "$@" > "$work/$name.out" 2>&1 ||
    { echo "upload_bench: $name failed:" >&2; cat "$work/$name.out" >&2; exit 1; }
  etag=$(curl -sSI --aws-sigv4 aws:amz:us-east-1:s3 --user S3RVER:S3RVER \
    -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" \
    "$endpoint/bench/$name.vxarc" | tr -d '\r"' | awk 'tolower($1) == "etag:" { print $2 }')
  [ "$etag" = "$md5" ] || { echo "upload_bench: $name stored ETag '$etag', expected $md5" >&2; exit 1; }
  rm -rf "$work/s3/bench/$name.vxarc"*
}

measure putfile "$put" "$endpoint" bench putfile.vxarc "$file"
measure curl curl -sS -f -o /dev/null -T "$file" --aws-sigv4 aws:amz:us-east-1:s3 \
  --user S3RVER:S3RVER -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" "$endpoint/bench/curl.vxarc"
# The same with the payload hashed and signed, as PutFile does (and as S3
# then checks on its side): the hash pass is part of the measured time.
measure curl-signed sh -c 'hash=$(openssl dgst -sha256 -r "$1" | cut -d" " -f1) &&
  curl -sS -f -o /dev/null -T "$1" --aws-sigv4 aws:amz:us-east-1:s3 --user S3RVER:S3RVER \
    -H "x-amz-content-sha256: $hash" "$2"' sh "$file" "$endpoint/bench/curl-signed.vxarc"
measure s3cmd s3cmd -c "$work/s3cfg" --access_key=S3RVER --secret_key=S3RVER --no-ssl \
  --host="127.0.0.1:$port" --host-bucket="127.0.0.1:$port" --region=us-east-1 \
  --disable-multipart --no-progress put "$file" s3://bench/s3cmd.vxarc

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
rows = {}
for name in ("putfile", "curl", "curl-signed", "s3cmd"):
    seconds, kib = open(f"{work}/{name}.time").read().split()[-2:]
    rows[name] = (float(seconds), int(kib) / 1024)
print(f"{'upload of 1 GiB':<16}{'seconds':>10}{'MiB/s':>10}{'peak MiB':>10}")
for name, (seconds, mib) in rows.items():
    print(f"{name:<16}{seconds:>10.2f}{1024 / seconds:>10.1f}{mib:>10.1f}")
ours = rows["putfile"]
for peer in ("curl", "curl-signed", "s3cmd"):
    time_ratio = ours[0] / rows[peer][0]
    memory_ratio = ours[1] / rows[peer][1]
    print(f"putfile/{peer}: time {time_ratio:.2f}, peak memory {memory_ratio:.2f}")
PY
