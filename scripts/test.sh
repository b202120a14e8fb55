#!/usr/bin/env bash
# Builds everything and runs every test: the native build (which also drives
# the Windows cross-build in build/windows), the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build's
# checks and player under Wine, and a short run of the fuzzing harnesses
# (with clang). After each release build the engine's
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
run_build build -DCMAKE_BUILD_TYPE=Release -DORVEL_BUILD_TESTS=ON -DORVEL_BUILD_BENCH=ON \
  -DORVEL_BUILD_WINDOWS=ON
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

# A short fuzzing run of every reader of outside input (about 10 s each,
# from a fixed seed); scripts/fuzz.sh 3600 is the long run.
if command -v clang++-14 >/dev/null || command -v clang++ >/dev/null; then
  echo "== fuzzing the readers of outside input"
  ORVEL_FUZZ_SEED=1 scripts/fuzz.sh 10  # a fixed seed: a run repeats
else
  echo "== fuzzing skipped: no clang++"
fi

echo "== Windows build (made by the native build), checked under Wine"
scripts/check-float-calls.sh build/windows x86_64-w64-mingw32-nm
# A prefix of the build's own; no Mono or Gecko prompts on its first start.
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
ctest --test-dir build/windows --output-on-failure
for path in scalar sse2; do
  echo "== Windows checks on the $path path"
  ORVEL_SIMD=$path ctest --test-dir build/windows --output-on-failure
done
tests/app/window-test.sh build/bin/lumbrevane.exe build/test-artifacts wine || [[ $? -eq 77 ]]  # 77: skipped

echo "== all tests passed"
