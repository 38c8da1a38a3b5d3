#!/usr/bin/env bash
# Crash capture against gcore, for a program with 8 threads and 200 MB of
# heap (crash_bench_target):
# - from the crash to the dump written (crash reports limited to the dump;
#   the time is the dump file's last change),
# - from the crash to the object in the bucket (full crash reports: dump,
#   description, reporter, upload to a local s3rver; the time is the stored
#   object's last change),
# - gcore of the same program, waiting instead of crashing (time of the gcore
#   run and the core's size).
# Prints the best of a few rounds and the ratios.
#
#   crash_bench.sh path/to/crash_bench_target   (S3Dropvane beside it)
set -euo pipefail

target=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/lib/s3rver.sh
source "$root/scripts/lib/s3rver.sh"
rounds=${CRASH_BENCH_ROUNDS:-3}
command -v gcore >/dev/null || { echo "error: gcore not found (apt-get install gdb)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
waiting_pid=
cleanup() {
  for pid in $waiting_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The local bucket.
s3rver=$("$root/scripts/install-s3rver.sh")
bucket=crash-reports
start_s3rver "$s3rver" "$work/s3" "$work/s3rver.log" "$bucket" ||
  { echo "error: s3rver did not start" >&2; cat "$work/s3rver.log" >&2; exit 1; }
while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(AWS_|DROPVANE_)' || true)
# s3rver's fixed development account, for the local server only.
export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER
export AWS_ENDPOINT_URL=http://127.0.0.1:$s3rver_port DROPVANE_BUCKET=$bucket

mtime_ns() { stat -c %.9Y "$1" | tr -d .; }
crash_ns() { sed -n 's/^crash at \([0-9]*\)$/\1/p' "$1"; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }
kb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1024 }'; }
min() { if [[ -z "$1" || "$2" -lt "$1" ]]; then echo "$2"; else echo "$1"; fi; }

best_dump= best_object= best_gcore= dump_bytes= archive_bytes= core_bytes=
for round in $(seq 1 "$rounds"); do
  # Crash to dump written.
  dir=$work/dump$round
  mkdir -p "$dir"
  # The shell's own line about the signal is not wanted on the terminal.
  { (cd "$dir" && exec "$target" dump) >"$dir/out" 2>&1; } 2>/dev/null || true
  dump=$(find "$dir/CrashReports" -name '*.dmp' | head -n 1)
  [[ -n "$dump" ]] || { echo "error: no dump written" >&2; cat "$dir/out" >&2; exit 1; }
  best_dump=$(min "$best_dump" $(($(mtime_ns "$dump") - $(crash_ns "$dir/out"))))
  dump_bytes=$(stat -c %s "$dump")

  # Crash to object in the bucket.
  dir=$work/full$round
  mkdir -p "$dir"
  { (cd "$dir" && exec "$target" full) >"$dir/out" 2>&1; } 2>/dev/null || true
  key=$(sed -n 's/^Successfully reported \(.*\.vxarc\)$/\1/p' "$dir/reporter.log" 2>/dev/null | tail -n 1)
  [[ -n "$key" ]] || { echo "error: the crash report was not uploaded" >&2; cat "$dir"/*.log >&2; exit 1; }
  # s3rver keeps the object beside its checksum and metadata; it is in the
  # bucket once the last of them is written.
  object=$work/s3/$bucket/$key._S3rver_object
  [[ -f "$object" ]] || { echo "error: $key not found in the server's folder" >&2; exit 1; }
  stored=0
  for file in "$work/s3/$bucket/$key"._S3rver_*; do
    time_ns=$(mtime_ns "$file")
    [[ $time_ns -gt $stored ]] && stored=$time_ns
  done
  best_object=$(min "$best_object" $((stored - $(crash_ns "$dir/out"))))
  archive_bytes=$(stat -c %s "$object")

  # gcore of the same program.
  dir=$work/gcore$round
  mkdir -p "$dir"
  "$target" wait >"$dir/out" 2>&1 &
  waiting_pid=$!
  until grep -qs '^ready$' "$dir/out"; do
    kill -0 "$waiting_pid" 2>/dev/null || { echo "error: the waiting program ended" >&2; exit 1; }
    sleep 0.05
  done
  start=$(date +%s%N)
  gcore -o "$dir/core" "$waiting_pid" >/dev/null 2>&1
  best_gcore=$(min "$best_gcore" $(($(date +%s%N) - start)))
  core_bytes=$(stat -c %s "$dir/core.$waiting_pid")
  rm -f "$dir/core.$waiting_pid"
  kill "$waiting_pid"; wait "$waiting_pid" 2>/dev/null || true
  waiting_pid=
done

echo "crash_bench: 8 threads, 200 MB heap, best of $rounds"
printf '  %-44s %10s ms  %12s KiB\n' \
  "crash to dump written (dump)" "$(ms "$best_dump")" "$(kb "$dump_bytes")" \
  "crash to object in bucket (archive)" "$(ms "$best_object")" "$(kb "$archive_bytes")" \
  "gcore of the waiting program (core)" "$(ms "$best_gcore")" "$(kb "$core_bytes")"
awk -v d="$best_dump" -v o="$best_object" -v g="$best_gcore" \
    -v db="$dump_bytes" -v ab="$archive_bytes" -v cb="$core_bytes" 'BEGIN {
  printf "  time: dump / gcore %.3f, object in bucket / gcore %.3f\n", d / g, o / g
  printf "  size: dump / core %.5f, archive / core %.5f\n", db / cb, ab / cb
}'
