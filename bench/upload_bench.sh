#!/usr/bin/env bash
# Uploads one 1 GiB file to one local S3-compatible server (s3rver, on a free
# loopback port) with a single signed PUT each by
#   ours   upload_put: the reporter's own path, AWS_Request::PutFile (v4)
#   curl   curl -T with --aws-sigv4
#   s3cmd  s3cmd put (signature v4, multipart off: one PUT like the others)
# and prints, for the best of N rounds, the wall time, the throughput and the
# peak resident memory of each, and the wall-time ratios ours/peer.
#
# After every upload the object must be in the server's store with the size
# and MD5 of the input, so no contender is timed doing nothing.
#
# Usage: upload_bench.sh [UPLOAD_PUT]      (or "ninja upload_bench")
#   UPLOAD_BENCH_ROUNDS   rounds per contender, 3 by default
#   UPLOAD_BENCH_TLS=1    the server speaks HTTPS, with a certificate from a
#                         CA made for the run that all three are told to trust
#                         (the way Amazon S3 is reached); plain HTTP otherwise
#   UPLOAD_BENCH_SIZE_MIB input size, 1024 by default
# The input is generated once under $TMPDIR (or /tmp) and kept for later runs;
# the server's store is removed and the server stopped at the end.
#
# Credentials: only the local server's fixed development account (S3RVER),
# given through the environment; nothing from the machine's AWS settings.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
# shellcheck source=../scripts/lib/s3rver.sh
source "$root/scripts/lib/s3rver.sh"
upload_put=${1:-$root/build/bench/upload_put}
rounds=${UPLOAD_BENCH_ROUNDS:-3}
tls=${UPLOAD_BENCH_TLS:-0}
size_mib=${UPLOAD_BENCH_SIZE_MIB:-1024}
tmp=${TMPDIR:-/tmp}
data_root=$tmp/upload_bench_data_$size_mib
input=$data_root/payload.bin
input_size=$((size_mib << 20))
bucket=bench

fail() { echo "upload_bench: $*" >&2; exit 1; }

[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || fail "UPLOAD_BENCH_ROUNDS must be a positive number"
[[ "$size_mib" =~ ^[1-9][0-9]*$ ]] || fail "UPLOAD_BENCH_SIZE_MIB must be a positive number"
[[ -x "$upload_put" ]] || fail "no upload_put at $upload_put (ninja upload_put)"
upload_put=$(cd "$(dirname "$upload_put")" && pwd)/$(basename "$upload_put")

# The peers come from Debian packages; install what is missing when we may.
need_package() {  # command, package
  command -v "$1" >/dev/null 2>&1 && return 0
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
    echo "installing $2 (for $1)..."
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$2" >/dev/null ||
      fail "could not install the package $2"
    command -v "$1" >/dev/null 2>&1 && return 0
  fi
  fail "$1 is missing: install the Debian package $2"
}
need_package s3cmd s3cmd
need_package /usr/bin/time time
need_package curl curl
need_package md5sum coreutils
s3rver=$("$root/scripts/install-s3rver.sh") || fail "s3rver could not be installed"

work=$(mktemp -d "$tmp/upload_bench_XXXXXX")
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ ! -f "$data_root/.complete" ]]; then
  echo "generating the $size_mib MiB input in $input (once)..."
  rm -rf "$data_root"
  mkdir -p "$data_root"
  head -c "$input_size" /dev/urandom >"$input"
  md5sum "$input" | cut -d' ' -f1 >"$data_root/payload.md5"
  touch "$data_root/.complete"
fi
input_md5=$(cat "$data_root/payload.md5")
# Every contender reads from the page cache.
cat "$input" >/dev/null

scheme=http
tls_options=()
if [[ "$tls" == 1 ]]; then
  need_package openssl openssl
  # A CA of this run only, and the server's certificate for 127.0.0.1.
  (
    cd "$work"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
      -out ca.pem -days 1 -subj "/CN=upload_bench CA" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
      -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
      -days 1 -extfile server.ext 2>/dev/null
  ) || fail "could not make the test certificates"
  scheme=https
  tls_options=(--key "$work/server.key" --cert "$work/server.pem")
fi

store=$work/s3
start_s3rver "$s3rver" "$store" "$work/s3rver.log" "$bucket" "${tls_options[@]}" ||
  { cat "$work/s3rver.log" >&2; fail "s3rver did not start"; }
endpoint=$scheme://127.0.0.1:$s3rver_port

# One account for all three: the server's own, nothing from the machine.
while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(AWS_|DROPVANE_)' || true)
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_REGION=us-east-1
export AWS_ENDPOINT_URL=$endpoint DROPVANE_BUCKET=$bucket
curl_tls=()
if [[ "$tls" == 1 ]]; then
  export AWS_CA_BUNDLE=$work/ca.pem
  curl_tls=(--cacert "$work/ca.pem")
fi

# s3cmd takes the credentials from the same environment; its file names the
# server only. Path-style: host_bucket without a bucket part.
cat >"$work/s3cfg" <<EOF
[default]
host_base = 127.0.0.1:$s3rver_port
host_bucket = 127.0.0.1:$s3rver_port
use_https = $([[ "$tls" == 1 ]] && echo True || echo False)
ca_certs_file = $([[ "$tls" == 1 ]] && echo "$work/ca.pem")
signature_v2 = False
bucket_location = $AWS_REGION
EOF

upload_curl() {
  # The user goes in through a config on stdin, not the command line. This
  # curl adds no payload hash of its own, which S3 requires for version 4.
  printf 'user = "%s:%s"\n' "$AWS_ACCESS_KEY_ID" "$AWS_SECRET_ACCESS_KEY" |
    /usr/bin/time -f '%e %M' -o "$work/time" \
      curl -sS -f -o /dev/null -K - "${curl_tls[@]}" -T "$input" --aws-sigv4 "aws:amz:$AWS_REGION:s3" \
      -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" "$endpoint/$bucket/curl.bin"
}
upload_s3cmd() {
  /usr/bin/time -f '%e %M' -o "$work/time" \
    s3cmd -c "$work/s3cfg" --disable-multipart --no-progress --quiet \
    put "$input" "s3://$bucket/s3cmd.bin"
}

# Runs one upload timed; fails unless the stored object is the input.
measure() {  # name
  local name=$1 object=$store/$bucket/$1.bin._S3rver_object
  rm -f "$store/$bucket/$name.bin."*
  case $name in
    ours) /usr/bin/time -f '%e %M' -o "$work/time" "$upload_put" -file "$input" -key ours.bin \
            >"$work/ours.out" 2>&1 || { cat "$work/ours.out" >&2; return 1; } ;;
    curl) upload_curl || return 1 ;;
    s3cmd) upload_s3cmd || return 1 ;;
  esac
  local seconds kib
  read -r seconds kib <"$work/time"
  [[ -f "$object" && $(stat -c %s "$object") -eq $input_size ]] ||
    { echo "upload_bench: $name: the object did not arrive whole" >&2; return 1; }
  [[ $(cat "$object.md5" 2>/dev/null || md5sum "$object" | cut -d' ' -f1) == "$input_md5" ]] ||
    { echo "upload_bench: $name: the stored object differs from the input" >&2; return 1; }
  echo "  round $round  $name  $seconds s  $kib KiB"
  local best=${name}_seconds
  if [[ -z "${!best:-}" ]] || awk -v a="$seconds" -v b="${!best}" 'BEGIN { exit !(a < b) }'; then
    printf -v "${name}_seconds" '%s' "$seconds"
  fi
  local peak=${name}_kib
  [[ -z "${!peak:-}" || $kib -gt ${!peak} ]] && printf -v "${name}_kib" '%s' "$kib"
  rm -f "$store/$bucket/$name.bin."*
}

# upload_put writes its output.log where it runs: in the work folder.
cd "$work"
echo "input: $size_mib MiB ($input), server: s3rver $endpoint, $(nproc) logical processors"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  for name in ours curl s3cmd; do
    measure "$name" || fail "$name failed in round $round"
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
grep -o 'PutFile .*' "$work/ours.out" | sed 's/^/last upload_put: /' || true

echo
printf '%-6s %9s %10s %14s\n' tool 'wall s' 'MiB/s' 'peak RSS MiB'
for name in ours curl s3cmd; do
  seconds=${name}_seconds kib=${name}_kib
  awk -v n="$name" -v s="${!seconds}" -v k="${!kib}" \
    -v m="$size_mib" 'BEGIN { printf "%-6s %9.2f %10.1f %14.1f\n", n, s, m / s, k / 1024 }'
done
# shellcheck disable=SC2154  # set by measure through printf -v
awk -v o="$ours_seconds" -v c="$curl_seconds" -v s="$s3cmd_seconds" -v r="$rounds" \
  'BEGIN { printf "wall time ours/curl: %.2f   ours/s3cmd: %.2f   (best of %d; below 1: ours is faster)\n", o / c, o / s, r }'
