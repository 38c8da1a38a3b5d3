#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a long while, each starting
# from its corpus kept in the repository (Tests/Fuzz/Corpus/<target>/), and
# folds what the run found back into that corpus, minimised (-merge=1), so it
# stays small and CI starts from it. Targets run at the lowest priority, as
# many at once as there are jobs.
#
#   scripts/fuzz-long.sh [-t SECONDS] [-j JOBS] [TARGET...]
#
# -t: seconds per target (default $VX_FUZZ_LONG_SECONDS, else 600)
# -j: targets at once (default $VX_JOBS, else 2)
# Ends with one line per target (executions, corpus size, verdict) and exits
# non-zero when any target found a fault; its input is kept under
# build-fuzz/fuzz-long/<target>/artifacts/ and the log beside it.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${VX_FUZZ_LONG_SECONDS:-600}
jobs=${VX_JOBS:-2}
while getopts "t:j:" option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The same configuration as scripts/test.sh, so the two share one build.
quick_flags="-O1 -g1 -DNDEBUG"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVX_BENCH=OFF "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$quick_flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$quick_flags" \
  -DVX_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null ||
  { echo "error: configuring build-fuzz failed" >&2; exit 1; }
if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  mapfile -t targets < <(ninja -C "$root/build-fuzz" -t targets all |
    sed -n -E 's/^(fuzz_[A-Za-z0-9_]+): phony$/\1/p' | sort -u)
fi
[[ ${#targets[@]} -gt 0 ]] || { echo "error: no fuzz targets" >&2; exit 1; }
ninja -C "$root/build-fuzz" -j "$jobs" "${targets[@]}" || { echo "error: building the fuzz targets failed" >&2; exit 1; }

work_root=$root/build-fuzz/fuzz-long
mkdir -p "$work_root"

# run_one TARGET: fuzzes into a fresh work corpus, seeded from the kept one.
run_one() {
  local target=$1 binary=$2 work=$work_root/$1 kept=$root/Tests/Fuzz/Corpus/$1
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus" "$work/artifacts" "$kept"
  nice -n 19 "$binary" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$kept" >"$work/log" 2>&1
}

declare -A running=()
for target in "${targets[@]}"; do
  binary=$(find "$root/build-fuzz" -type f -perm -u+x -name "$target" | head -n 1)
  if [[ -z "$binary" ]]; then
    echo "error: no binary for $target" >&2
    continue
  fi
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do sleep 1; done
  echo "$(date -u +%H:%M:%S) $target: ${seconds}s"
  run_one "$target" "$binary" &
  running[$target]=$!
done

failed=0
summary=()
for target in "${targets[@]}"; do
  [[ -n "${running[$target]:-}" ]] || { failed=1; continue; }
  work=$work_root/$target
  kept=$root/Tests/Fuzz/Corpus/$target
  verdict=ok
  if ! wait "${running[$target]}"; then
    verdict="FAULT (see $work/log, input in $work/artifacts/)"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  # Minimise: only inputs that add coverage stay, the kept ones included.
  binary=$(find "$root/build-fuzz" -type f -perm -u+x -name "$target" | head -n 1)
  rm -rf "$work/merged"
  mkdir -p "$work/merged"
  if nice -n 19 "$binary" -merge=1 "$work/merged" "$kept" "$work/corpus" >"$work/merge.log" 2>&1; then
    rm -rf "$kept"
    mv "$work/merged" "$kept"
  else
    echo "warning: merging the corpus of $target failed (see $work/merge.log); kept as it was" >&2
  fi
  entries=$(find "$kept" -type f | wc -l)
  summary+=("$target: ${runs:-?} executions in ${seconds}s, corpus $entries entries, $verdict")
done

echo
printf '%s\n' "${summary[@]}"
exit "$failed"
