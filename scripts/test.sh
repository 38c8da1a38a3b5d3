#!/usr/bin/env bash
# Runs every test: the normal build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and (when fuzz targets exist) each fuzz target
# for a short while. Keeps going after a failure so one run shows everything,
# exits non-zero when anything failed, and ends with "N passed, M failed".
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

jobs=${VX_JOBS:-2}
fuzz_seconds=${VX_FUZZ_SECONDS:-30}
passed=0
failed=0

"$root/scripts/install-deps.sh" || { echo "error: installing dependencies failed" >&2; exit 1; }
# The upload tests run against s3rver; without it they are skipped, not failed.
"$root/scripts/install-s3rver.sh" >/dev/null ||
  echo "warning: s3rver could not be installed; the upload tests against it will be skipped" >&2

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

section() { printf '\n=== %s ===\n' "$*"; }

# configure_and_build DIR [cmake options...]: a failed step counts as one failure.
configure_and_build() {
  local dir=$1
  shift
  if ! cmake -S "$root" -B "$root/$dir" -G Ninja "${launcher[@]}" "$@"; then
    echo "error: configuring $dir failed"
    failed=$((failed + 1))
    return 1
  fi
  # -k 0: build what can be built, so the tests of healthy areas still run.
  if ! ninja -C "$root/$dir" -j "$jobs" -k 0; then
    echo "error: building $dir failed"
    failed=$((failed + 1))
  fi
  return 0
}

# run_ctest DIR: adds ctest's own counts to the totals.
run_ctest() {
  local dir=$1 log summary total bad
  log=$(mktemp)
  (cd "$root/$dir" && ctest --output-on-failure -j "$jobs" --timeout 600) 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [[ -n "$summary" ]]; then
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  elif [[ $status -ne 0 ]]; then
    echo "error: ctest in $dir failed without a summary"
    failed=$((failed + 1))
  fi
}

section "Build and test (build/)"
configure_and_build build -DVX_SANITIZE=OFF && run_ctest build

# The instrumented builds compile at -O1 with line tables only: about half the
# compile time of -O2 -g, and their reports still name files and lines.
quick_flags="-O1 -g1 -DNDEBUG"
instrumented=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BENCH=OFF
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$quick_flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$quick_flags")

section "Build and test with sanitizers (build-asan/)"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
configure_and_build build-asan -DVX_SANITIZE=ON "${instrumented[@]}" && run_ctest build-asan

# fuzz_one TARGET BINARY: runs one fuzz target, starting from the corpus kept
# in the repository (read, never written: new inputs go to a scratch corpus;
# scripts/fuzz-long.sh grows the kept one); its exit code is the fuzzer's
# (non-zero on any finding). Its output goes to a log.
fuzz_one() {
  local target=$1 binary=$2 work=$fuzz_root/$1 kept=$root/Tests/Fuzz/Corpus/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  local seeds=()
  [[ -d "$kept" ]] && seeds=("$kept")
  "$binary" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1
}

if [[ -f "$root/Tests/Fuzz/CMakeLists.txt" ]]; then
  section "Fuzz targets (build-fuzz/, ${fuzz_seconds}s each)"
  if cmake -S "$root" -B "$root/build-fuzz" -G Ninja "${launcher[@]}" "${instrumented[@]}" \
      -DVX_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; then
    mapfile -t targets < <(ninja -C "$root/build-fuzz" -t targets all |
      sed -n -E 's/^(fuzz_[A-Za-z0-9_]+): phony$/\1/p' | sort -u)
    if [[ ${#targets[@]} -gt 0 ]] && ! ninja -C "$root/build-fuzz" -j "$jobs" -k 0 "${targets[@]}"; then
      echo "error: building the fuzz targets failed"
      failed=$((failed + 1))
    fi
    fuzz_root=$(mktemp -d)
    # As many targets at once as there are build jobs: each is one process.
    declare -A running=()
    for target in "${targets[@]}"; do
      binary=$(find "$root/build-fuzz" -type f -perm -u+x -name "$target" | head -n 1)
      [[ -n "$binary" ]] || continue
      while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do sleep 1; done
      fuzz_one "$target" "$binary" &
      running[$target]=$!
    done
    fuzz_failed=0
    for target in "${targets[@]}"; do
      [[ -n "${running[$target]:-}" ]] || continue
      echo "--- $target"
      if wait "${running[$target]}"; then
        tail -n 6 "$fuzz_root/$target/log"
        passed=$((passed + 1))
      else
        tail -n 60 "$fuzz_root/$target/log"
        echo "error: $target found a fault (artifacts: $fuzz_root/$target/artifacts)"
        fuzz_failed=1
        failed=$((failed + 1))
      fi
    done
    [[ $fuzz_failed -eq 1 ]] || rm -rf "$fuzz_root"
  else
    echo "error: configuring build-fuzz failed"
    failed=$((failed + 1))
  fi
fi

echo
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
