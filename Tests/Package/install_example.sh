#!/usr/bin/env bash
# Installs the built tree into a scratch prefix, builds examples/crash-example
# against that prefix alone, installs it there and runs it: its crash must
# reach a local s3rver bucket through the installed S3Dropvane, which reads
# its settings from <prefix>/etc/S3Dropvane.json.
#
#   install_example.sh BUILD_DIR SOURCE_DIR S3RVER_COMMAND
# Exit 0 passed, 1 failed, 77 skipped (no s3rver).
set -euo pipefail

build=$1 source=$2 s3rver=$3
if [[ ! -x "$s3rver" ]]; then
  echo "skipped: s3rver is not installed at $s3rver"
  exit 77
fi
# shellcheck source=../../scripts/lib/s3rver.sh
source "$source/scripts/lib/s3rver.sh"

scratch=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }
for file in bin/S3Dropvane bin/vxarc lib/libvxcore.a lib/cmake/vxcore/vxcoreConfig.cmake \
  lib/pkgconfig/vxcore.pc include/vxcore/Core/Framework/Framework.h \
  share/man/man1/S3Dropvane.1 share/man/man1/vxarc.1; do
  [[ -e "$prefix/$file" ]] || fail "$file is not installed"
done
[[ ! -e "$prefix/include/vxcore/Core/Platform/Posix" ]] || fail "the platform implementation's headers are installed"

# The example is copied out of the tree, so nothing can reach back into it.
cp -r "$source/examples/crash-example" "$scratch/src"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$scratch/src" -B "$scratch/example" -G Ninja "${launcher[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/configure.log" ||
  { cat "$scratch/configure.log"; fail "configuring the example"; }
ninja -C "$scratch/example" >"$scratch/build.log" || { cat "$scratch/build.log"; fail "building the example"; }
for file in build.ninja compile_commands.json; do
  if grep -F -e "$source/" -e "$build/" "$scratch/example/$file"; then
    fail "the example's $file reaches into the source or build tree"
  fi
done
cmake --install "$scratch/example" >/dev/null || fail "installing the example"

# pkg-config finds the same framework, and its flags alone build the example.
if command -v pkg-config >/dev/null 2>&1; then
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs vxcore) ||
    fail "pkg-config vxcore"
  [[ "$flags" == *"-I$prefix/lib/pkgconfig/../../include/vxcore"* ]] || fail "pkg-config flags: $flags"
  compiler=(c++)
  command -v ccache >/dev/null 2>&1 && compiler=(ccache c++)
  # shellcheck disable=SC2086
  "${compiler[@]}" -o "$scratch/pc-example" "$scratch/src/main.cpp" $flags ||
    fail "building the example with pkg-config's flags"
fi

bucket=crash-reports
start_s3rver "$s3rver" "$scratch/s3" "$scratch/s3rver.log" "$bucket" ||
  { cat "$scratch/s3rver.log"; fail "s3rver did not start"; }
endpoint=http://127.0.0.1:$s3rver_port
# The settings come from the installation's settings file alone.
mkdir -p "$prefix/etc"
cat >"$prefix/etc/S3Dropvane.json" <<JSON
{"AWS_ACCESS_KEY_ID": "S3RVER", "AWS_SECRET_ACCESS_KEY": "S3RVER",
 "AWS_ENDPOINT_URL": "$endpoint", "DROPVANE_BUCKET": "$bucket"}
JSON

run=$scratch/run
mkdir -p "$run"
status=0
# The crash is expected: the braces keep the shell's own note about it quiet.
{ (
  cd "$run"
  while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(AWS_|DROPVANE_)' || true)
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config
  export PATH=/usr/bin:/bin
  exec "$prefix/bin/crash-example" -unattended
) >"$scratch/example.log" 2>&1 || status=$?; } 2>/dev/null
# Ended by SIGSEGV, as the shell reports it.
[[ $status -eq 139 ]] || { cat "$scratch/example.log" "$run/output.log" "$run/reporter.log" 2>/dev/null; fail "the example ended with $status"; }
grep -q "Successfully reported" "$run/reporter.log" ||
  { cat "$run/output.log" "$run/reporter.log" 2>/dev/null; fail "the reporter did not report"; }

keys=$(curl -fsS "$endpoint/$bucket" | grep -o '<Key>[^<]*</Key>' | sed 's/<[^>]*>//g')
[[ $(wc -w <<<"$keys") -eq 1 ]] || fail "the bucket holds '$keys', not one report"
curl -fsS -o "$scratch/report.vxarc" "$endpoint/$bucket/$keys" || fail "downloading $keys"
listing=$("$prefix/bin/vxarc" list "$scratch/report.vxarc") || fail "vxarc list"
for entry in '\.json' '\.dmp' 'output\.log'; do
  grep -Eq "$entry" <<<"$listing" || { echo "$listing"; fail "the report lacks $entry"; }
done
# Sent and confirmed: nothing waits for a later upload.
[[ -z "$(ls -A "$run/CrashReports" 2>/dev/null)" ]] || fail "files stayed in CrashReports"
echo "passed: $keys reached bucket $bucket through $prefix/bin/S3Dropvane"
