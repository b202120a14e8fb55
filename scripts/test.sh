#!/usr/bin/env bash
# Builds everything and runs every test: the native build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows
# cross-build's checks under Wine. After each release build the engine's
# libraries are checked for single-precision transcendental calls.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test windows

echo "== layering of the folders"
scripts/check-layers.sh

jobs=$(nproc)
run_build() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== native build and tests"
run_build build -DCMAKE_BUILD_TYPE=Release -DORVEL_BUILD_TESTS=ON -DORVEL_BUILD_BENCH=ON
scripts/check-float-calls.sh build
ctest --test-dir build --output-on-failure -j "$jobs"
# ctest ran the golden renders on the widest path the processor has; the
# narrower ones must give the same bits.
for path in scalar sse2; do
  echo "== golden renders on the $path path"
  ORVEL_SIMD=$path build/bin/orvel_sequencer_tests --gtest_filter='*Golden*' --gtest_brief=1
done

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON -DORVEL_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Windows cross-build, checked under Wine"
# The songs are compiled by the native build's orvel-song.
run_build build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DORVEL_SONG_TOOL="$PWD/build/bin/orvel-song"
scripts/check-float-calls.sh build-win x86_64-w64-mingw32-nm
# A prefix of the build's own; no Mono or Gecko prompts on its first start.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
ctest --test-dir build-win --output-on-failure
for path in scalar sse2; do
  echo "== Windows checks on the $path path"
  ORVEL_SIMD=$path ctest --test-dir build-win --output-on-failure
done

echo "== all tests passed"
