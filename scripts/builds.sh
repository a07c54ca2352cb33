# The builds of the test command and the release script, sourced by both:
# the shipped platforms (Linux x86-64 natively, 32- and 64-bit Windows, Linux
# arm64) and the checking builds.  Needs $build (the native folder) and $jobs.
native=$(mkdir -p "$build" && cd "$build" && pwd)
# Debug information only where a build needs it: the sanitizer build's
# reports, and the shipped Windows modules' .debug files, which their builds
# give them whatever the flags; everything else builds faster without it.
no_debug_info=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")

# name, build folder, configure options
trees=(
  "native|$build|nodebug"
  "windows|${WINDOWS_BUILD_DIR:-build-win}|-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake nodebug"
  "windows64|${WINDOWS64_BUILD_DIR:-build-win64}|-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake nodebug"
  "arm64|${ARM64_BUILD_DIR:-build-arm64}|-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake nodebug"
  # The SSE2 paths compiled out: the plain loops beside them, which processors
  # without SSE2 run, pass every test too, natively and in the 32-bit Windows
  # build (where Html.fmx takes them on a processor without SSE2, with the
  # 32-bit build's own step width).
  "nosimd|${NOSIMD_BUILD_DIR:-build-nosimd}|-DQHTML_SIMD=OFF nodebug"
  "windows-nosimd|${WINDOWS_NOSIMD_BUILD_DIR:-build-win-nosimd}|-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DQHTML_SIMD=OFF nodebug"
  # Every test again with AddressSanitizer (LeakSanitizer on) and
  # UndefinedBehaviorSanitizer, and the concurrent calls with ThreadSanitizer.
  "asan|${ASAN_BUILD_DIR:-build-asan}|-DQHTML_SANITIZE=address,undefined"
  "tsan|${TSAN_BUILD_DIR:-build-tsan}|-DQHTML_SANITIZE=thread nodebug"
)

# Configures and builds one tree: configure_and_build NAME FOLDER OPTIONS [TARGET...]
configure_and_build() {
  local name=$1 folder=$2 options=$3
  shift 3
  local flags=() option
  for option in $options; do
    if [ "$option" = nodebug ]; then flags+=("${no_debug_info[@]}"); else flags+=("$option"); fi
  done
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQHTML_NATIVE_BUILD="$native" "${flags[@]}" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$folder" -j"$jobs" --target "$@"
  else
    cmake --build "$folder" -j"$jobs"
  fi
}
