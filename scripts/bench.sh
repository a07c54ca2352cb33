#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them and the CPython peer, prints the
# table of ratios and writes the scaling plot (docs/scaling.png).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh libbenchmark-dev gnuplot-nox libglib2.0-dev
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQHTML_BENCH=ON
cmake --build "$build" -j"$(nproc)" --target qhtml_bench

results="$build/bench-results"
mkdir -p "$results"
bench="$build/bench/qhtml_bench"
"$bench" --benchmark_out="$results/benchmarks.json" --benchmark_out_format=json "$@"
"$bench" --write-inputs="$results"
/usr/bin/python3 bench/html_escape_peer.py "$results" > "$results/peer.json"
rm -f "$results"/*.utf16le

/usr/bin/python3 bench/report.py --benchmarks "$results/benchmarks.json" --peer "$results/peer.json" \
  --markdown "$results/table.md" --plot-data "$results/scaling.dat" \
  --gnuplot-script bench/scaling.gp --plot docs/scaling.png
