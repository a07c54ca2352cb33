#!/usr/bin/env bash
# Builds the module, the host stand-in and fmhost, natively and for Windows, and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows targets are cross-compiled with mingw-w64 and tested under 32-bit Wine.
bash scripts/install-deps.sh g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386

# The browser check opens pages in Chromium: Debian's is installed when none is found.
if [ -z "${QHTML_BROWSER:-}" ] && ! command -v chromium >/dev/null 2>&1; then
  bash scripts/install-deps.sh chromium
fi

build=${BUILD_DIR:-build}
windows_build=${WINDOWS_BUILD_DIR:-build-win}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_NATIVE_BUILD="$(cd "$build" && pwd)"
cmake --build "$windows_build" -j"$(nproc)"

# Every test again with AddressSanitizer (LeakSanitizer on) and
# UndefinedBehaviorSanitizer, and the concurrent calls with ThreadSanitizer.
asan_build=${ASAN_BUILD_DIR:-build-asan}
tsan_build=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_SANITIZE=address,undefined
cmake --build "$asan_build" -j"$(nproc)"
cmake -S . -B "$tsan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_SANITIZE=thread
cmake --build "$tsan_build" -j"$(nproc)" --target concurrency_tests

# All suites run, whichever fails first.
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=1
ctest --test-dir "$windows_build" --output-on-failure -j"$(nproc)" || status=1
# Callgrind cannot run sanitized programs, so the scaling guard runs only above.
ASAN_OPTIONS=detect_leaks=1:${ASAN_OPTIONS:-} UBSAN_OPTIONS=print_stacktrace=1:${UBSAN_OPTIONS:-} \
  ctest --test-dir "$asan_build" --output-on-failure -j"$(nproc)" -E '^scaling\.' || status=1
TSAN_OPTIONS=halt_on_error=1:${TSAN_OPTIONS:-} QHTML_CONCURRENCY_SECONDS=${QHTML_CONCURRENCY_SECONDS:-10} \
  ctest --test-dir "$tsan_build" --output-on-failure -R '^ConcurrentCalls\.' || status=1
# Each fuzz target for a bounded time; a finding fails the run.
bash fuzz/run.sh || status=1
exit $status
