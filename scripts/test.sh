#!/usr/bin/env bash
# Runs every test: a Release build with warnings as errors (g++), then the installed library
# (static, then shared) used by examples/ through CMake and pkg-config, then a Debug build under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang++ when present), then the tests that
# use threads under ThreadSanitizer (clang++), then the fuzz targets for a short time each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JX_JOBS:-2}
"$root/scripts/deps.sh"

run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900
}

echo "== warnings as errors (g++, Release)"
run_suite "$root/build/werror" -DCMAKE_BUILD_TYPE=Release -DJX_WERROR=ON -DCMAKE_CXX_COMPILER=g++

# Runs the example programs built in `bin` in the empty directory `run`: roundtrip, then
# chunks through a pipe, one chunk size to encrypt and another to decrypt, with a key from the
# jxkey installed under `prefix`.
run_examples() {
  local bin=$1 run=$2 prefix=$3
  mkdir "$run"
  (
    cd "$run"
    "$bin/roundtrip"
    "$prefix/bin/jxkey" -r k
    head -c 300001 /dev/urandom >plain
    "$bin/chunks" -p -i k.jxk 7 <plain | "$bin/chunks" -d k.jxk 4096 | cmp - plain
    echo "chunks: the input came back through 7-byte and 4096-byte chunks"
  )
}

# Installs the build in `dir` into a scratch prefix, builds the examples against it with
# their own CMake project (the one installed beside them) and with the flags pkg-config gives,
# and runs both.
check_installed_library() {
  local dir=$1 scratch libdir flags example
  scratch=$(mktemp -d)
  cmake --install "$dir" --prefix "$scratch/prefix" >/dev/null
  cmake -S "$scratch/prefix/share/doc/jx/examples" -B "$scratch/build/cmake" \
    -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
  cmake --build "$scratch/build/cmake" >/dev/null
  run_examples "$scratch/build/cmake" "$scratch/cmake-run" "$scratch/prefix"

  libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$dir/CMakeCache.txt")
  flags=$(PKG_CONFIG_PATH="$scratch/prefix/$libdir/pkgconfig" pkg-config --cflags --libs jx)
  mkdir -p "$scratch/build/pc"
  for example in roundtrip chunks; do
    # shellcheck disable=SC2086  # the flags are words
    c++ -std=c++20 "$root/examples/$example.cpp" $flags -o "$scratch/build/pc/$example"
  done
  LD_LIBRARY_PATH="$scratch/prefix/$libdir" run_examples "$scratch/build/pc" "$scratch/pc-run" \
    "$scratch/prefix"
  rm -rf "$scratch"
}

echo "== installed library, static (examples/ through CMake and pkg-config)"
check_installed_library "$root/build/werror"
echo "== installed library, shared"
cmake -S "$root" -B "$root/build/shared" -DCMAKE_BUILD_TYPE=Release -DJX_WERROR=ON \
  -DBUILD_SHARED_LIBS=ON -DJX_TESTS=OFF >/dev/null
cmake --build "$root/build/shared" -j"$jobs" >/dev/null
check_installed_library "$root/build/shared"

sanitize_compiler=g++
command -v clang++ >/dev/null && sanitize_compiler=clang++
echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($sanitize_compiler, Debug)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DJX_SANITIZE=ON -DJX_WERROR=ON \
  -DCMAKE_CXX_COMPILER="$sanitize_compiler"

if command -v clang++ >/dev/null; then
  echo "== ThreadSanitizer (clang++): the tests that run streams on threads"
  cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJX_TSAN=ON \
    -DJX_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$root/build/tsan" -j"$jobs" --target jx_unit_tests jx_cli_tests
  # The tests of threads, and every test of faults.
  threaded='Parallel|Threads|Progress|LibraryInAProgram|ManyFilesTest|Chunks'
  faults='DurabilityTest|SignalsTest|ResourceLimitsTest|UnusualInputsTest|RandomnessTest'
  faults+='|PermissionsTest|UnwritableStdoutTest'
  TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 ctest --test-dir "$root/build/tsan" \
    --output-on-failure -j"$jobs" --timeout 900 -R "$threaded|$faults"
fi

if [[ -x "$root/scripts/fuzz.sh" ]] && command -v clang++ >/dev/null; then
  echo "== fuzz targets"
  "$root/scripts/fuzz.sh" "${JX_FUZZ_SECONDS:-20}"
fi
