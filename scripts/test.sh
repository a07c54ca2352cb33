#!/usr/bin/env bash
# Builds the module, the host stand-in and fmhost, natively and for Windows, and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows targets are cross-compiled with mingw-w64 and tested under 32-bit
# Wine; their tests build GoogleTest from Debian's sources (googletest).
bash scripts/install-deps.sh g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386 googletest clang-format

# The browser check opens pages in Chromium: Debian's is installed when none is found.
if [ -z "${QHTML_BROWSER:-}" ] && ! command -v chromium >/dev/null 2>&1; then
  bash scripts/install-deps.sh chromium
fi

# JOBS caps the parallel builds and tests on a shared machine.
jobs=${JOBS:-$(nproc)}
build=${BUILD_DIR:-build}
windows_build=${WINDOWS_BUILD_DIR:-build-win}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs"
cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_NATIVE_BUILD="$(cd "$build" && pwd)"
cmake --build "$windows_build" -j"$jobs"

# The SSE2 paths compiled out: the plain loops beside them, which processors
# without SSE2 run, pass every test too, natively and in the Windows build
# (where Html.fmx takes them on a processor without SSE2, with the 32-bit
# build's own step width).
nosimd_build=${NOSIMD_BUILD_DIR:-build-nosimd}
cmake -S . -B "$nosimd_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_SIMD=OFF
cmake --build "$nosimd_build" -j"$jobs"
windows_nosimd_build=${WINDOWS_NOSIMD_BUILD_DIR:-build-win-nosimd}
cmake -S . -B "$windows_nosimd_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_SIMD=OFF -DQHTML_NATIVE_BUILD="$(cd "$build" && pwd)"
cmake --build "$windows_nosimd_build" -j"$jobs"

# Every test again with AddressSanitizer (LeakSanitizer on) and
# UndefinedBehaviorSanitizer, and the concurrent calls with ThreadSanitizer.
asan_build=${ASAN_BUILD_DIR:-build-asan}
tsan_build=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_SANITIZE=address,undefined
cmake --build "$asan_build" -j"$jobs"
cmake -S . -B "$tsan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_SANITIZE=thread
cmake --build "$tsan_build" -j"$jobs" --target concurrency_tests

# All suites run, whichever fails first.
status=0
# The C and C++ sources as .clang-format lays them out.
if ! git ls-files -- '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror; then
  echo "Sources not formatted: run clang-format -i on the files above." >&2
  status=1
fi
ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=1
ctest --test-dir "$windows_build" --output-on-failure -j"$jobs" || status=1
# The browser check is left out there: its pages are byte for byte those of the
# normal build, which examples.pages compares with the committed ones.
ctest --test-dir "$nosimd_build" --output-on-failure -j"$jobs" -E '^browser\.' || status=1
ctest --test-dir "$windows_nosimd_build" --output-on-failure -j"$jobs" || status=1
# Callgrind cannot run sanitized programs, so the scaling guard runs only above.
ASAN_OPTIONS=detect_leaks=1:${ASAN_OPTIONS:-} UBSAN_OPTIONS=print_stacktrace=1:${UBSAN_OPTIONS:-} \
  ctest --test-dir "$asan_build" --output-on-failure -j"$jobs" -E '^scaling\.' || status=1
TSAN_OPTIONS=halt_on_error=1:${TSAN_OPTIONS:-} QHTML_CONCURRENCY_SECONDS=${QHTML_CONCURRENCY_SECONDS:-10} \
  ctest --test-dir "$tsan_build" --output-on-failure -R '^ConcurrentCalls\.' || status=1
# Each fuzz target for a bounded time; a finding fails the run.
bash fuzz/run.sh || status=1
exit $status
