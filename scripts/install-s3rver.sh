#!/usr/bin/env bash
# Installs s3rver, the local S3-compatible server the demo run and the
# end-to-end tests upload to, into a folder of the project (build/node/ by
# default; VX_NODE_PREFIX overrides). Quick when that version is there
# already: npm is not touched then. Prints the path of the s3rver command.
set -euo pipefail

version=3.7.1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${VX_NODE_PREFIX:-$root/build/node}
command=$prefix/node_modules/.bin/s3rver
manifest=$prefix/node_modules/s3rver/package.json

installed() {
  [[ -x "$command" && -f "$manifest" ]] &&
    node -e 'process.exit(require(process.argv[1]).version === process.argv[2] ? 0 : 1)' \
      "$manifest" "$version"
}

if ! installed; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "error: npm is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  mkdir -p "$prefix"
  echo "Installing s3rver $version into $prefix" >&2
  npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error "s3rver@$version" >&2
  installed || { echo "error: s3rver $version did not install" >&2; exit 1; }
fi
echo "$command"
