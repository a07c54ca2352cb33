#!/usr/bin/env bash
# Builds the module, the host stand-in and fmhost, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The browser check opens pages in Chromium: Debian's is installed when none is found.
if [ -z "${QHTML_BROWSER:-}" ] && ! command -v chromium >/dev/null 2>&1; then
  bash scripts/install-deps.sh chromium
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
