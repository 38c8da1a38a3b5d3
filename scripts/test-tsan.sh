#!/usr/bin/env bash
# The tests of everything that runs on more than one thread, built with
# ThreadSanitizer (build-tsan/, heaps on the C allocator so the sanitizer
# sees every block): threads and child processes, the heaps and their event
# log, the archive writer's parallel deflate workers, the output and log
# file, and the crash handler. Kept beside scripts/test.sh, not in it: the
# build alone costs CI more time than it has. Exits non-zero on any race or
# failed test.
#
#   scripts/test-tsan.sh [ctest -R regex]
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${VX_JOBS:-2}
targets=(test_core_framework test_core_framework_thread test_core_framework_process
  test_core_framework_mem test_core_zips test_core_framework_crash)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
quick_flags="-O1 -g1 -DNDEBUG"
cmake -S "$root" -B "$root/build-tsan" -G Ninja "${launcher[@]}" -DVX_TSAN=ON -DVX_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$quick_flags" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$quick_flags" >/dev/null ||
  { echo "error: configuring build-tsan failed" >&2; exit 1; }
ninja -C "$root/build-tsan" -j "$jobs" "${targets[@]}" || { echo "error: building build-tsan failed" >&2; exit 1; }

# A race fails the test that shows it (exit code 66 at the end of the
# process), with both stacks in its output. Fault signals are left to the
# program: its own crash handling is under test, not the sanitizer's. The
# crash capture allocates inside the signal handler (a crash inside the
# allocator could hang it; a known limit, not a race): reported, that would
# print on every crash, and for a stack overflow print thousands of frames
# for minutes, so those reports are off; races are what this run is for.
export TSAN_OPTIONS=${TSAN_OPTIONS:-"exitcode=66 second_deadlock_stack=1 history_size=4 handle_segv=0 handle_sigbus=0 handle_sigfpe=0 handle_sigill=0 report_signal_unsafe=0"}
regex=${1:-'^(Archive|ArrayHeader|Callstack|CommandLine|CrashCapture|CrashHandlerTest|CrashToBucket|FatalError|Framework\.|Heaps|MemEvent|Minidump|OutputTest|Process|Refcounted|ReportSettings|Resources|Thread|Win32Error)'}
cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 600 -R "$regex"
