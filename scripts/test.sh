#!/usr/bin/env bash
# Builds the module, the host stand-in and fmhost for every platform that
# ships (Linux x86-64 natively, 32- and 64-bit Windows, Linux arm64) and the
# checking builds, and runs every test: Windows under Wine, arm64 under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows targets are cross-compiled with mingw-w64 and tested under 32-
# and 64-bit Wine; the arm64 target with the aarch64 cross compiler, tested
# under qemu-user.  The cross builds' tests build GoogleTest from Debian's
# sources (googletest).
bash scripts/install-deps.sh g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine32:i386 \
  wine64 g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest clang-format \
  python3-html5lib default-jre-headless npm:vnu-jar@26.9.27

# The browser check opens pages in Chromium: Debian's is installed when none is found.
if [ -z "${QHTML_BROWSER:-}" ] && ! command -v chromium >/dev/null 2>&1; then
  bash scripts/install-deps.sh chromium
fi

# JOBS caps the parallel builds and tests on a shared machine; SUITES is how
# many builds' suites run side by side (much of a Wine or qemu test is waiting).
jobs=${JOBS:-$(nproc)}
suites=${SUITES:-3}
build=${BUILD_DIR:-build}
source scripts/builds.sh

for tree in "${trees[@]}"; do
  IFS='|' read -r name folder options <<<"$tree"
  if [ "$name" = tsan ]; then
    configure_and_build "$name" "$folder" "$options" concurrency_tests
  else
    configure_and_build "$name" "$folder" "$options"
  fi
done

# All suites run, whichever fails first.
status=0
# The C and C++ sources as .clang-format lays them out.
if ! git ls-files -- '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror; then
  echo "Sources not formatted: run clang-format -i on the files above." >&2
  status=1
fi

# One suite: ctest of one build, with what that build leaves out.
run_suite() {
  local name=$1 folder=$2
  case "$name" in
    # The browser check and the validators are left out there: its pages are byte
    # for byte those of the normal build, which examples.pages compares with the
    # committed ones.
    nosimd) ctest --test-dir "$folder" --output-on-failure -j"$jobs" -E '^(browser\.|examples\.validate$)' ;;
    # Callgrind cannot run sanitized programs, so the scaling guard runs only natively.
    asan)
      ASAN_OPTIONS=detect_leaks=1:${ASAN_OPTIONS:-} UBSAN_OPTIONS=print_stacktrace=1:${UBSAN_OPTIONS:-} \
        ctest --test-dir "$folder" --output-on-failure -j"$jobs" -E '^scaling\.' ;;
    tsan)
      TSAN_OPTIONS=halt_on_error=1:${TSAN_OPTIONS:-} QHTML_CONCURRENCY_SECONDS=${QHTML_CONCURRENCY_SECONDS:-10} \
        ctest --test-dir "$folder" --output-on-failure -R '^ConcurrentCalls\.' ;;
    *) ctest --test-dir "$folder" --output-on-failure -j"$jobs" ;;
  esac
}

# The suites of different builds side by side, SUITES at a time; each one's
# output is shown whole when it ends.
logs=$(mktemp -d)
names=()
for tree in "${trees[@]}"; do
  IFS='|' read -r name folder _ <<<"$tree"
  (run_suite "$name" "$folder" >"$logs/$name.log" 2>&1; echo $? >"$logs/$name.status") &
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$suites" ]; do wait -n || true; done
done
# Each fuzz target for a bounded time; a finding fails the run.
(bash fuzz/run.sh >"$logs/fuzz.log" 2>&1; echo $? >"$logs/fuzz.status") &
names+=(fuzz)
wait
for name in "${names[@]}"; do
  echo "=== $name"
  cat "$logs/$name.log"
  if [ "$(cat "$logs/$name.status" 2>/dev/null || echo 1)" != 0 ]; then
    echo "=== $name: FAILED"
    status=1
  fi
done
rm -rf "$logs"
exit $status
