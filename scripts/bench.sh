#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them and the CPython peer, prints the
# table of ratios and writes the scaling plot (docs/scaling.png).
#
# With --windows: the same benchmarks built for 32-bit Windows, the build users
# install, and run under Wine; they print the encoder's, the conversion's and
# HTMLEncode's ratios.  The scaling shapes and the peak memory are measured
# natively only: the algorithm is the same, and a Windows DLL allocates where
# the benchmark's counter cannot see.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi

if [ "$windows" = 1 ]; then
  bash scripts/install-deps.sh g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386
  build=build-bench-win
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    -DQHTML_BENCH=ON -DQHTML_TESTS=OFF
  cmake --build "$build" -j"$(nproc)" --target qhtml_bench

  results="$build/bench-results"
  mkdir -p "$results"
  # A prefix of the benchmark build's own, quiet, finding FMWrapper.dll in the build's top folder.
  export WINEPREFIX="$PWD/$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPATH="Z:$PWD/$build"
  /usr/bin/python3 tests/windows/wine_prefix.py
  wine "$build/bench/qhtml_bench.exe" --benchmark_filter='^(memcpy|EncodeText|HTMLEncodeRaw|ReadStyles|HTMLEncode|ConvertStyledText)/' \
    --benchmark_out="Z:$PWD/$results/benchmarks.json" --benchmark_out_format=json "$@"
  /usr/bin/python3 bench/report.py --benchmarks "$results/benchmarks.json" --markdown "$results/table.md" \
    --build "32-bit Windows (Html.fmx's compiler and options, under Wine)" --targets windows
  exit 0
fi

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
