#!/usr/bin/env bash
# Counts the instructions per output sample of the dense benchmark workload
# (32 voices on 16 channels, every unit on) under callgrind, once per code
# path: a figure that does not depend on the machine's load, unlike the
# benchmark's times.
#
# Usage: scripts/count-instructions.sh [BUILD_DIR] [PATHS...]
#   BUILD_DIR defaults to build (a Release build with the benchmarks);
#   PATHS default to "scalar sse2 avx2" (a path the processor lacks is skipped).
# Two runs of different lengths are counted and subtracted, so that start-up
# and the engine's set-up fall out: what is left is the cost of 44100 samples.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
paths=${*:-scalar sse2 avx2}
bench=$build/bin/orvel_bench
command -v valgrind >/dev/null || { echo "count-instructions: valgrind is not installed" >&2; exit 2; }
[[ -x $bench ]] || { echo "count-instructions: no $bench (build with -DORVEL_BUILD_BENCH=ON)" >&2; exit 2; }

count() {  # path, renders of 4410 samples -> instructions of the whole run
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" \
    --benchmark_filter="BM_DenseEngineCount/$1/$2/" >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
  rm -f "$out"
}

printf '%-8s %s\n' path "instructions per output sample"
for name in $paths; do
  case $name in scalar) arg=0 ;; sse2) arg=1 ;; avx2) arg=2 ;; *) echo "unknown path $name" >&2; exit 2 ;; esac
  if [[ $name == avx2 ]] && ! grep -q avx2 /proc/cpuinfo; then
    printf '%-8s %s\n' "$name" "(not on this processor)"
    continue
  fi
  # One run renders 4410 samples, the other 11 x 4410 = 48510 more.
  short=$(count $arg 1)
  long=$(count $arg 12)
  awk -v a="$short" -v b="$long" -v p="$name" 'BEGIN { printf "%-8s %.0f\n", p, (b - a) / 48510 }'
done
