#!/usr/bin/env bash
# Builds the reporter and shows it doing its job: a small crash report (a JSON
# description, a dump-like file and a log) is attached, packed, uploaded and
# deleted, and the object is then fetched back from the bucket and listed.
# Then a real crash: crashdemo segv, whose crash capture writes the dump and
# the description and starts the reporter; the script shows the object, its
# contents and the backtrace LLDB reads from the dump.
#
# Where it goes:
# - DROPVANE_BUCKET set in the environment: the reporter's own settings
#   (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY or AWS_PROFILE, AWS_REGION,
#   AWS_ENDPOINT_URL_S3, ...), normally Amazon S3 itself.
# - Otherwise: a local S3-compatible server (s3rver, installed into
#   build/node/) on a free loopback port, with the bucket "crash-reports". It
#   is stopped when the script ends.
#
# With arguments, the reporter runs with exactly those instead (in build/run,
# with the environment as it is), for trying options by hand.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/s3rver.sh
source "$root/scripts/lib/s3rver.sh"
"$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/build" -G Ninja "${launcher[@]}" >/dev/null
ninja -C "$root/build" -j "${VX_JOBS:-2}" S3Dropvane vxarc crashdemo
reporter=$root/build/bin/S3Dropvane
vxarc=$root/build/bin/vxarc
crashdemo=$root/build/bin/crashdemo

run_dir=$root/build/run
mkdir -p "$run_dir"
cd "$run_dir"

if [[ $# -gt 0 ]]; then
  status=0
  "$reporter" "$@" || status=$?
  echo "S3Dropvane exited with code $status (log: $run_dir/output.log)"
  exit "$status"
fi

# --- the crash a framework program would leave behind -----------------------
rm -rf crash CrashReports downloaded output.log
mkdir -p crash
stamp=$(date +%s)
description=crash/Crash_3976_1_$$.json
dump=crash/Crash_3976_1_$$.dmp
log=crash/demo.log
cat >"$description" <<EOF
{
  "message": "Unhandled exception 0xC0000005",
  "component": "DemoApp",
  "callstack": ["DemoApp!Renderer::Draw + 0x42", "DemoApp!main + 0x18"]
}
EOF
# A minidump starts with "MDMP"; the rest stands in for the process's memory.
{ printf 'MDMP'; head -c 65536 /dev/urandom; } >"$dump"
printf 'DemoApp started at %s\nDrawing frame 1\nDrawing frame 2\n' "$stamp" >"$log"
echo "Crash files to report:"
ls -l crash

# --- where it goes ----------------------------------------------------------
server_pid=
stop_server() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

if [[ -n "${DROPVANE_BUCKET:-}" ]]; then
  echo "Sending to bucket $DROPVANE_BUCKET with the settings in the environment"
  local_server=0
else
  s3rver=$("$root/scripts/install-s3rver.sh")
  bucket=crash-reports
  rm -rf s3 s3rver.log
  if ! start_s3rver "$s3rver" s3 s3rver.log "$bucket"; then
    echo "error: s3rver did not start:" >&2
    cat s3rver.log >&2
    exit 1
  fi
  endpoint=http://127.0.0.1:$s3rver_port
  echo "Local S3 server (s3rver) at $endpoint, bucket $bucket"
  local_server=1
  # Only the local server's account: nothing from the machine's own AWS
  # configuration is used. S3RVER is that server's fixed development key.
  while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(AWS_|DROPVANE_)' || true)
  export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER
  export AWS_ENDPOINT_URL=$endpoint DROPVANE_BUCKET=$bucket
fi

# --- the reporter, as the crash capture starts it ---------------------------
echo
echo "\$ S3Dropvane -unattended -collection Demo -attach $description -attach $dump -attach $log"
status=0
"$reporter" -unattended -collection Demo -attach "$description" -attach "$dump" -attach "$log" ||
  status=$?
echo
echo "S3Dropvane exited with code $status (log: $run_dir/output.log)"
left=$(find crash CrashReports -type f 2>/dev/null | sed 's/^/  /' || true)
echo "Left behind in crash/ and CrashReports/:"
echo "${left:-  nothing}"
[[ $status -eq 0 ]] || exit "$status"

key=$(sed -n 's/^Successfully reported \(.*\.vxarc\)$/\1/p' output.log | tail -n 1)
if [[ $local_server -eq 0 ]]; then
  echo "Object $key is in bucket $DROPVANE_BUCKET."
else
# --- what arrived ------------------------------------------------------------
echo
echo "Objects in bucket $DROPVANE_BUCKET:"
curl -fsS "$endpoint/$DROPVANE_BUCKET" | grep -o '<Key>[^<]*</Key>' | sed 's/<[^>]*>//g; s/^/  /'
mkdir -p downloaded
curl -fsS -o "downloaded/$key" "$endpoint/$DROPVANE_BUCKET/$key"
echo
echo "\$ vxarc list downloaded/$key"
"$vxarc" list "downloaded/$key"
"$vxarc" extract "downloaded/$key" -C downloaded/contents >/dev/null
echo
echo "The description as it arrived, completed with \"date\" and \"system\":"
cat "downloaded/contents/$(basename "$description")"
echo
fi

# --- a real crash -------------------------------------------------------------
# crashdemo is a program on the framework with full crash reports: its null
# write ends in the crash capture, which writes the dump and the description
# and starts the S3Dropvane beside it with the same environment.
echo
crash_dir=$run_dir/crashdemo
rm -rf "$crash_dir"
mkdir -p "$crash_dir"
echo "\$ crashdemo segv    (in $crash_dir)"
crash_status=0
# The crash is told below; the shell's own line about the signal is dropped.
{ (cd "$crash_dir" && exec "$crashdemo" segv 2>&3 3>&-); } 3>&2 2>/dev/null || crash_status=$?
if [[ $crash_status -gt 128 ]]; then
  echo "crashdemo ended by signal $(kill -l $((crash_status - 128)))"
else
  echo "error: crashdemo exited with code $crash_status instead of crashing" >&2
  exit 1
fi
crash_key=$(sed -n 's/^Successfully reported \(.*\.vxarc\)$/\1/p' "$crash_dir/reporter.log" 2>/dev/null | tail -n 1)
left=$(find "$crash_dir" -type f ! -name '*.log' 2>/dev/null | sed "s|^$crash_dir/|  |" || true)
echo "Left behind in $crash_dir (besides the logs):"
echo "${left:-  nothing}"
if [[ -z "$crash_key" ]]; then
  echo "error: the crash report was not uploaded; the reporter's log:" >&2
  cat "$crash_dir/reporter.log" >&2 2>/dev/null || true
  exit 1
fi
if [[ $local_server -eq 0 ]]; then
  echo "Object $crash_key is in bucket $DROPVANE_BUCKET."
  exit 0
fi

echo
echo "Objects in bucket $DROPVANE_BUCKET:"
curl -fsS "$endpoint/$DROPVANE_BUCKET" | grep -o '<Key>[^<]*</Key>' | sed 's/<[^>]*>//g; s/^/  /'
crash_download=$crash_dir/downloaded
mkdir -p "$crash_download"
curl -fsS -o "$crash_download/$crash_key" "$endpoint/$DROPVANE_BUCKET/$crash_key"
echo
echo "\$ vxarc list $crash_key"
"$vxarc" list "$crash_download/$crash_key"
"$vxarc" extract "$crash_download/$crash_key" -C "$crash_download/contents" >/dev/null
dump_file=$(find "$crash_download/contents" -name '*.dmp' | head -n 1)
if [[ -z "$dump_file" ]]; then
  echo "error: no dump in $crash_key" >&2
  exit 1
fi
echo
echo "\$ lldb --batch --core $(basename "$dump_file") crashdemo -o bt"
# lldb 14 prints harmless Python tracebacks on stderr.
lldb --batch --core "$dump_file" "$crashdemo" -o bt 2>/dev/null
