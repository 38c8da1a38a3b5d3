#!/usr/bin/env bash
# Builds the Debian packages from the built tree with cpack, checks their
# declared dependencies against what the programs load and their contents,
# unpacks them into a scratch root and runs S3Dropvane from there.
#
#   deb_package.sh BUILD_DIR
# Exit 0 passed, 1 failed, 77 skipped (no dpkg-deb).
set -euo pipefail

build=$1
for tool in cpack dpkg-deb dpkg readelf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is missing"
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
reporter_deb=$(ls "$scratch"/out/s3dropvane_*.deb)
dev_deb=$(ls "$scratch"/out/libvxcore-dev_*.deb)

field() { dpkg-deb --field "$1" "$2"; }
[[ $(field "$reporter_deb" Package) == s3dropvane ]] || fail "reporter package name"
[[ $(field "$dev_deb" Package) == libvxcore-dev ]] || fail "dev package name"
depends=$(field "$reporter_deb" Depends)
[[ $(field "$reporter_deb" Recommends) == *libdw1* ]] || fail "libdw1 is not recommended"
dev_depends=$(field "$dev_deb" Depends)
for package in "s3dropvane (= $(field "$reporter_deb" Version))" zlib1g-dev libssl-dev \
  libcurl4-openssl-dev libjemalloc-dev libdeflate-dev; do
  [[ "$dev_depends" == *"$package"* ]] || fail "libvxcore-dev does not depend on $package: $dev_depends"
done

contents=$(for deb in "$reporter_deb" "$dev_deb"; do dpkg-deb --contents "$deb"; done | awk '{print $6}')
for file in ./usr/bin/S3Dropvane ./usr/bin/vxarc ./usr/share/man/man1/S3Dropvane.1 \
  ./usr/share/man/man1/vxarc.1 ./usr/include/vxcore/Core/Framework/Framework.h \
  ./usr/lib/libvxcore.a ./usr/lib/cmake/vxcore/vxcoreConfig.cmake ./usr/lib/pkgconfig/vxcore.pc; do
  grep -qxF "$file" <<<"$contents" || fail "$file is not packaged"
done
if grep -q '^\./usr/local' <<<"$contents"; then fail "files under /usr/local"; fi

root=$scratch/root
dpkg -x "$reporter_deb" "$root"
dpkg -x "$dev_deb" "$root"

# Every library the programs load comes from a declared dependency.
package_of() {
  local soname=$1 path owner
  path=$(ldconfig -p | awk -v name="$soname" '$1 == name && /x86-64|x86_64/ {print $NF; exit}')
  [[ -n "$path" ]] || path=$(ldconfig -p | awk -v name="$soname" '$1 == name {print $NF; exit}')
  [[ -n "$path" ]] || return 1
  for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [[ -n "$owner" ]] &&
      { echo "$owner"; return 0; }
  done
  return 1
}
for program in S3Dropvane vxarc; do
  for soname in $(readelf -d "$root/usr/bin/$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    owner=$(package_of "$soname") || fail "no package owns $soname"
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
      fail "$program loads $soname from $owner, which s3dropvane does not depend on: $depends"
  done
done
# The C library version declared covers every versioned symbol used.
needed_glibc=$(readelf -W --dyn-syms "$root/usr/bin/S3Dropvane" | grep -o 'GLIBC_[0-9.]*' |
  sed 's/GLIBC_//' | sort -uV | tail -n 1)
declared_glibc=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
[[ -n "$declared_glibc" ]] || fail "libc6 has no version: $depends"
[[ $(printf '%s\n%s\n' "$needed_glibc" "$declared_glibc" | sort -V | tail -n 1) == "$declared_glibc" ]] ||
  fail "S3Dropvane needs glibc $needed_glibc, the package declares $declared_glibc"

# The unpacked reporter runs: its help, and a run without settings.
help=$("$root/usr/bin/S3Dropvane" --help) || fail "S3Dropvane --help"
grep -q DROPVANE_BUCKET <<<"$help" || fail "--help lists no settings"
"$root/usr/bin/vxarc" --help >/dev/null || fail "vxarc --help"
mkdir -p "$scratch/run"
echo '{}' >"$scratch/run/crash.json"
status=0
(
  cd "$scratch/run"
  while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(AWS_|DROPVANE_)' || true)
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config
  exec "$root/usr/bin/S3Dropvane" -unattended -attach crash.json
) >"$scratch/run.log" 2>&1 || status=$?
[[ $status -eq 1 ]] || { cat "$scratch/run.log"; fail "S3Dropvane without settings exited with $status"; }
grep -q "AWS_ACCESS_KEY_ID" "$scratch/run.log" || { cat "$scratch/run.log"; fail "no error line names the missing settings"; }
[[ -f "$scratch/run/crash.json" ]] || fail "the attachment was deleted"
echo "passed: $(basename "$reporter_deb") and $(basename "$dev_deb")"
