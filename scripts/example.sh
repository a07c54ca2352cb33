#!/usr/bin/env bash
# Builds the module and fmhost, converts the bundled newsletter example into a
# page and prints the page's path (build output goes to standard error).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$build" --target fmhost -j"$(nproc)" >&2
"$build/fmhost" convert examples/newsletter.json -o "$root/out/newsletter.html"
