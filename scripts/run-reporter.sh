#!/usr/bin/env bash
# Builds the reporter and runs it in a scratch folder (its log, output.log,
# lands there). Arguments are passed on; without any it runs unattended and
# prints its options and version banner.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/build" -G Ninja "${launcher[@]}" >/dev/null
ninja -C "$root/build" -j "${VX_JOBS:-2}" S3Dropvane

run_dir="$root/build/run"
mkdir -p "$run_dir"
cd "$run_dir"
if [[ $# -eq 0 ]]; then
  set -- -unattended
fi
status=0
"$root/build/bin/S3Dropvane" "$@" || status=$?
echo "S3Dropvane exited with code $status (log: $run_dir/output.log)"
exit "$status"
