#!/usr/bin/env bash
# Installs the Debian packages needed to build and test the project. Quick when
# everything is already there: apt is not touched at all then.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libjemalloc-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libdeflate-dev libdw-dev libelf-dev
  ca-certificates ccache lldb python3 coreutils zip pigz nodejs npm curl pkgconf
)

missing=()
for package in "${packages[@]}"; do
  # Some Node.js builds (NodeSource) carry npm inside the nodejs package and
  # conflict with Debian's npm; a working npm command is enough.
  if [[ "$package" == npm ]] && command -v npm >/dev/null 2>&1; then
    continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "error: missing packages (${missing[*]}) and not running as root" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
