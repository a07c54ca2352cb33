#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them and the CPython peer, prints the
# table of ratios and writes the scaling plot (docs/scaling.png).
#
# With --windows or --windows64: the same benchmarks built for 32- or 64-bit
# Windows, the builds users install, and run under Wine; with --arm64 built for
# the Linux server on arm64 and run under qemu, whose figures are only
# informative.  They print the encoder's, the conversion's and HTMLEncode's
# ratios.  The scaling shapes and the peak memory are measured
# natively only: the algorithm is the same, and a Windows DLL allocates where
# the benchmark's counter cannot see.
set -euo pipefail
cd "$(dirname "$0")/.."

# A cross build's benchmarks, run under its emulator: the encoder's, the
# conversion's and HTMLEncode's rows.
#   cross_bench BUILD TOOLCHAIN TARGETS DESCRIPTION RUNNER... -- ARGUMENTS...
cross_bench() {
  local build=$1 toolchain=$2 targets=$3 description=$4
  shift 4
  local runner=()
  while [ "$1" != -- ]; do runner+=("$1"); shift; done
  shift
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DQHTML_BENCH=ON -DQHTML_TESTS=OFF
  cmake --build "$build" -j"$(nproc)" --target qhtml_bench
  local results="$build/bench-results"
  mkdir -p "$results"
  local out="$PWD/$results/benchmarks.json"
  case "$toolchain" in *mingw*) out="Z:$out" ;; esac
  "${runner[@]}" "$build/bench/qhtml_bench${exe:-}" \
    --benchmark_filter='^(memcpy|EncodeText|HTMLEncodeRaw|ReadStyles|HTMLEncode|ConvertStyledText)/' \
    --benchmark_out="$out" --benchmark_out_format=json "$@"
  /usr/bin/python3 bench/report.py --benchmarks "$results/benchmarks.json" --markdown "$results/table.md" \
    --build "$description" --targets "$targets"
}

# A Wine prefix of the benchmark build's own, quiet, finding FMWrapper.dll in
# the build's top folder.
wine_environment() {
  export WINEPREFIX="$PWD/$1/wineprefix" WINEARCH=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPATH="Z:$PWD/$1"
  mkdir -p "$1"
  /usr/bin/python3 tests/windows/wine_prefix.py --wine "$3"
}

case "${1:-}" in
  --windows)
    shift
    bash scripts/install-deps.sh g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386
    wine_environment build-bench-win win32 wine
    exe=.exe cross_bench build-bench-win cmake/mingw-i686.cmake windows \
      "32-bit Windows (Html.fmx's compiler and options, under Wine)" wine -- "$@"
    exit 0
    ;;
  --windows64)
    shift
    bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
    wine_environment build-bench-win64 win64 /usr/lib/wine/wine64
    exe=.exe cross_bench build-bench-win64 cmake/mingw-x86_64.cmake windows64 \
      "64-bit Windows (Html.fmx64's compiler and options, under Wine)" /usr/lib/wine/wine64 -- "$@"
    exit 0
    ;;
  --arm64)
    shift
    bash scripts/install-deps.sh g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user
    cross_bench build-bench-arm64 cmake/aarch64-linux.cmake arm64 \
      "Linux arm64 (under qemu: informative only)" qemu-aarch64 -L /usr/aarch64-linux-gnu -- "$@"
    exit 0
    ;;
esac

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
