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

section "Build and test with sanitizers (build-asan/)"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
configure_and_build build-asan -DVX_SANITIZE=ON -DVX_BENCH=OFF && run_ctest build-asan

if [[ -f "$root/Tests/Fuzz/CMakeLists.txt" ]]; then
  section "Fuzz targets (build-fuzz/, ${fuzz_seconds}s each)"
  if cmake -S "$root" -B "$root/build-fuzz" -G Ninja "${launcher[@]}" \
      -DVX_FUZZ=ON -DVX_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; then
    mapfile -t targets < <(ninja -C "$root/build-fuzz" -t targets all |
      sed -n -E 's/^(fuzz_[A-Za-z0-9_]+): phony$/\1/p' | sort -u)
    if [[ ${#targets[@]} -gt 0 ]] && ! ninja -C "$root/build-fuzz" -j "$jobs" -k 0 "${targets[@]}"; then
      echo "error: building the fuzz targets failed"
      failed=$((failed + 1))
    fi
    for target in "${targets[@]}"; do
      binary=$(find "$root/build-fuzz" -type f -perm -u+x -name "$target" | head -n 1)
      [[ -n "$binary" ]] || continue
      work=$(mktemp -d)
      mkdir -p "$work/corpus" "$work/artifacts"
      echo "--- $target"
      if "$binary" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
          -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1; then
        tail -n 12 "$work/log"
        passed=$((passed + 1))
      else
        tail -n 60 "$work/log"
        echo "error: $target found a fault (artifacts: $work/artifacts)"
        failed=$((failed + 1))
        continue
      fi
      rm -rf "$work"
    done
  else
    echo "error: configuring build-fuzz failed"
    failed=$((failed + 1))
  fi
fi

echo
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
