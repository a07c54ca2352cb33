#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time over its
# seeds and its former findings.  A finding fails the run; it is kept in
# build-fuzz/findings/<target>/ and belongs, once fixed, in
# fuzz/regressions/<target>/.
#   FUZZ_SECONDS   time per target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(encode_text links html_encode fmhost_request fmhost_convert)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DQHTML_FUZZ=ON -DQHTML_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"

status=0
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/$target.log"
  mkdir -p "$work" "$findings"
  # Leaks are left to the sanitizer build, which replays every seed and
  # finding: the host stand-in keeps released objects for a while, so
  # libFuzzer's leak check would scan them after almost every input.
  if "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -detect_leaks=0 -print_final_stats=1 -dict=fuzz/fuzz.dict -artifact_prefix="$findings/" \
    "$work" "fuzz/corpus/$target" "fuzz/regressions/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz: $target: $runs executions in $seconds s ($rate a second), no finding"
  else
    echo "fuzz: $target: FINDING (input kept in $findings)"
    grep -E -A25 '^(finding:|==[0-9]+==ERROR)' "$log" | head -60 || tail -40 "$log"
    status=1
  fi
done
exit $status
