#!/usr/bin/env bash
# Builds everything and runs every test, in stages that each end with a line
# "== stage: NAME (WALL s, CPU s of CPU)":
#   native build and tests
#               the layering of the folders; the native build with its tests,
#               the golden renders on every instruction set and the check for
#               single-precision transcendental calls in the engine
#   install and package
#               a build for use configured without any test tool; the native
#               build installed into a temporary prefix and packaged as a .deb
#               (scripts/check-install.sh)
#   sanitizers  the tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzzing     a short run of every fuzzing harness (with clang)
#   Windows build under Wine
#               the MinGW-w64 cross-build (driven by the native build, in
#               build/windows and build/windows-player), their checks and
#               the player under Wine
#   web page    the emscripten builds of the page's modules (driven by the
#               native build, into build/web) and the web checks: both
#               modules' renders under Node, the page in headless Chromium
# Usage: scripts/test.sh [--quick] [--jobs N]
#   --quick   a local run: skips the sanitizers, fuzzing, Windows and web stages
#   --jobs N  parallel compile and test jobs (default: the processor count)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
jobs=$(nproc)
while (($#)); do
  case "$1" in
    --quick) quick=1 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "test: unknown argument '$1' (--quick, --jobs N)" >&2; exit 2 ;;
  esac
  shift
done

if ((quick)); then scripts/install-deps.sh build test; else scripts/install-deps.sh build test windows web; fi

# The CPU seconds (user and system) of every process this shell has waited
# for, into $cpu: `times` run in this shell, not in a subshell, which would
# count only its own children.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
  times >"$times_file"
  cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t }' \
    "$times_file")
}
summary=()
test_start=$SECONDS
stage() {  # name, command...
  local name=$1; shift
  echo "== $name"
  local start=$SECONDS cpu0
  cpu_seconds; cpu0=$cpu
  "$@"
  cpu_seconds
  summary+=("$(printf '== stage: %s (%d s, %d s of CPU)' "$name" $((SECONDS - start)) $((cpu - cpu0)))")
  echo "${summary[-1]}"
}
skip() {  # name
  summary+=("== stage: $1 skipped (--quick)")
  echo "${summary[-1]}"
}

run_build() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

native() {
  echo "== layering of the folders"
  scripts/check-layers.sh
  # The Windows cross-build and the web build are their stages': left out
  # here, added there.
  run_build build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DORVEL_BUILD_TESTS=ON -DORVEL_BUILD_BENCH=ON \
    -DORVEL_BUILD_WINDOWS=OFF -DORVEL_BUILD_WEB=OFF
  scripts/check-float-calls.sh build
  ctest --test-dir build --output-on-failure -j "$jobs"
  # ctest ran the golden renders on the widest path the processor has; the
  # narrower ones must give the same bits.
  for path in scalar sse2; do
    echo "== golden renders on the $path path"
    ORVEL_SIMD=$path build/bin/orvel_sequencer_tests --gtest_filter='*Golden*' --gtest_brief=1
  done
}

install_and_package() {
  # A build for use needs none of the test tools: its configuration must
  # succeed with them declared absent. (pkg-config is a build tool: the
  # programs find cairo and libebur128 through it.)
  echo "== a build for use, configured without the test tools"
  rm -rf build-use
  cmake -S . -B build-use -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORVEL_BUILD_WINDOWS=OFF \
    --no-warn-unused-cli -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    >/dev/null
  echo "== install into a temporary prefix and the Debian package"
  scripts/check-install.sh build
}

sanitizers() {
  run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON -DBUILD_TESTING=ON -DORVEL_BUILD_TESTS=ON \
    -DORVEL_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

fuzzing() {
  # About 10 s a harness, from a fixed seed so that a run repeats;
  # scripts/fuzz.sh 3600 is the long run.
  if command -v clang++-14 >/dev/null || command -v clang++ >/dev/null; then
    ORVEL_FUZZ_SEED=1 scripts/fuzz.sh 10
  else
    echo "== fuzzing skipped: no clang++"
  fi
}

windows() {
  # The native build drives the cross-build: configured with it, the next
  # build of build/ makes build/windows (the native targets are up to date).
  run_build build -DORVEL_BUILD_WINDOWS=ON
  scripts/check-float-calls.sh build/windows x86_64-w64-mingw32-nm
  scripts/check-float-calls.sh build/windows-player x86_64-w64-mingw32-nm
  # A prefix of the build's own; no Mono or Gecko prompts on its first start.
  export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The player left to its own end after 175 s, beside the checks, in a Wine
  # prefix of its own (the window test stops its prefix's Wine server).
  mkdir -p build/test-artifacts
  WINEPREFIX="$PWD/build/windows-player/wineprefix" tests/app/window-test.sh build/bin/lumbrevane.exe \
    build/test-artifacts wine end >build/test-artifacts/window-test-end.log 2>&1 &
  local end_test=$! end_status=0
  # The speed profile (plug-ins and engine checks) on every lane path.
  ctest --test-dir build/windows --output-on-failure
  for path in scalar sse2; do
    echo "== Windows checks on the $path path"
    ORVEL_SIMD=$path ctest --test-dir build/windows --output-on-failure
  done
  # The size profile: lumbrevane.exe's size and budget, the piece and the
  # golden songs through its engine, and its audio output.
  echo "== the small player's build (size profile)"
  ctest --test-dir build/windows-player --output-on-failure
  ctest --test-dir build/windows-player -R player_size -V | sed -n 's/^[0-9]*: //p' | grep -E 'bytes|^  |^in all'
  tests/app/window-test.sh build/bin/lumbrevane.exe build/test-artifacts wine || [[ $? -eq 77 ]]  # 77: skipped
  echo "== the player under Wine, to its own end"
  wait "$end_test" || end_status=$?
  cat build/test-artifacts/window-test-end.log
  [[ $end_status -eq 0 || $end_status -eq 77 ]]  # 77: skipped
}

web() {
  # The native build drives the two emscripten builds (build/web-scalar,
  # build/web-simd) into build/web; the checks compare with its orvel-render.
  run_build build -DORVEL_BUILD_WEB=ON
  ctest --test-dir build --output-on-failure -R '^web\.'
}

stage "native build and tests" native
stage "install and package" install_and_package
if ((quick)); then
  skip sanitizers; skip fuzzing; skip "Windows build under Wine"; skip "web page"
else
  stage sanitizers sanitizers
  stage fuzzing fuzzing
  stage "Windows build under Wine" windows
  stage "web page" web
fi

printf '%s\n' "${summary[@]}"
echo "== all tests passed in $((SECONDS - test_start)) s$( ((quick)) && echo ' (quick: sanitizers, fuzzing, windows and web skipped)')"
