#!/usr/bin/env bash
# Makes the four release files from the builds the test command tests:
#   out/release/Html-<version>-win32.zip, -win64.zip, -linux-x86_64.tar.gz
#   and -linux-arm64.tar.gz
# each with the module, its platform's install notes, the function reference
# and the licence.  Run bash scripts/test.sh first to test the very files.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix mingw-w64-tools \
  g++-aarch64-linux-gnu libc6-dev-arm64-cross googletest

jobs=${JOBS:-$(nproc)}
build=${BUILD_DIR:-build}
source scripts/builds.sh

out=out/release
mkdir -p "$out"
for tree in "${trees[@]}"; do
  IFS='|' read -r name folder options <<<"$tree"
  case "$name" in native | windows | windows64 | arm64) ;; *) continue ;; esac
  configure_and_build "$name" "$folder" "$options" Html
  (cd "$folder" && cpack --config CPackConfig.cmake >/dev/null)
  for file in "$folder"/Html-*.zip "$folder"/Html-*.tar.gz; do
    if [ -f "$file" ]; then cp "$file" "$out/"; fi
  done
done
ls -l "$out"
