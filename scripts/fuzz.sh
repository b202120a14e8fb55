#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each one for SECONDS
# (default 20) on its seed corpus, one after the other; fails on the first
# crash, hang, sanitizer report or broken rule, leaving the input that
# caused it in build-fuzz/findings/HARNESS/.
# Usage: [ORVEL_FUZZ_SEED=N] scripts/fuzz.sh [SECONDS] [HARNESS...]
# ORVEL_FUZZ_SEED (a positive integer) gives libFuzzer its random seed, so
# that the mutations of a run can be repeated (the test command sets it);
# without it each run draws a seed of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
harnesses=("$@")
seed=${ORVEL_FUZZ_SEED:-}
if [ -n "$seed" ] && ! [[ "$seed" =~ ^[1-9][0-9]{0,9}$ && "$seed" -le 4294967295 ]]; then
  echo "fuzz: ORVEL_FUZZ_SEED must be an integer 1..4294967295, not '$seed'" >&2
  exit 2
fi

compiler=$(command -v clang++-14 || command -v clang++ || true)
[ -n "$compiler" ] || { echo "fuzz: clang++ is needed" >&2; exit 2; }
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEL_FUZZ=ON -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCH=OFF -DORVEL_BUILD_WINDOWS=OFF >/dev/null
# The plug-in's harnesses exist where the plug-in is built (with DPF).
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(song chunks paths midi sounds score decompile speech outputpath unpack)
  harnesses+=(songclock)  # orvel-play's clock
  if grep -q '^ORVEL_BUILD_PLUGIN:BOOL=ON' build-fuzz/CMakeCache.txt; then
    harnesses+=(pluginstate pluginmidi)
  else
    echo "fuzz: no plug-in in this build (DPF missing): pluginstate and pluginmidi left out" >&2
  fi
fi
cmake --build build-fuzz -j 2 --target $(printf 'orvel_fuzz_%s ' "${harnesses[@]}")

# The golden images and the outside MIDI files beside the checkout, when
# present, are extra seeds (read only).
shared=../shared
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for h in "${harnesses[@]}"; do
  case "$h" in
    song | chunks | paths | decompile | songclock) dict=song; extra=$shared/golden ;;
    midi) dict=midi; extra=$shared/midi ;;
    outputpath) dict=; extra= ;;  # bytes that pick kinds and names: no tokens
    unpack) dict=; extra= ;;      # coded streams: no tokens
    *) dict=$h; extra= ;;
  esac
  dictionary=${dict:+tests/fuzz/$dict.dict}
  if [ "$h" = pluginstate ]; then
    # Its steps carry sound texts: the sound file's tokens too.
    dictionary=build-fuzz/pluginstate.dict
    cat tests/fuzz/pluginstate.dict tests/fuzz/sounds.dict >"$dictionary"
  fi
  work=build-fuzz/corpus/$h findings=build-fuzz/findings/$h
  mkdir -p "$work" "$findings"
  # The paths harness reads song images: the song harness's seeds serve it.
  seeds=(tests/fuzz/corpus/$([ "$h" = paths ] && echo song || echo "$h"))
  # The clock's harness reads song images too, besides its own seeds.
  if [ "$h" = songclock ]; then seeds+=(tests/fuzz/corpus/song); fi
  if [ -n "$extra" ] && [ -d "$extra" ] && [ "$h" != chunks ]; then
    mkdir -p "build-fuzz/seeds/$h"
    find "$extra" -maxdepth 1 \( -name '*.bin' -o -name '*.mid' \) -exec cp -f {} "build-fuzz/seeds/$h/" \;
    seeds+=("build-fuzz/seeds/$h")
  fi
  echo "== fuzzing $h for ${seconds}s${seed:+ from seed $seed}"
  # New inputs go to the working corpus in build-fuzz, never into the tree.
  set +e
  build-fuzz/bin/orvel_fuzz_$h "$work" "${seeds[@]}" ${dictionary:+-dict="$dictionary"} ${seed:+-seed="$seed"} \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$findings/" 2>&1 |
    grep -vE '^(#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|"|###### |[[:space:]]+NEW_FUNC)'
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" -eq 0 ] || { echo "fuzz: $h failed (exit $status); see $findings/" >&2; exit 1; }
done
echo "== fuzzing passed"
