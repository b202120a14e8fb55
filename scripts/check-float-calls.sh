#!/usr/bin/env bash
# Fails when an engine library calls a single-precision transcendental
# function of the C library (powf, expf, exp2f, logf, log2f, sinf, cosf,
# tanf, atanf, in any of their link spellings).
#
# Those functions are not correctly rounded, and C libraries (and versions of
# one library) differ in the last bit of some results, so a render that uses
# them is not the same on every platform. The engine forms such values in
# double precision and rounds once (base/EngineMath.h); this check keeps a
# single-precision call from slipping back in, also one the compiler makes for
# std::pow or std::log2 with float arguments.
#
# Usage: scripts/check-float-calls.sh BUILD_DIR [NM]
#   NM: the nm program for the build's objects (default nm; for the Windows
#   cross-build x86_64-w64-mingw32-nm).
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [NM]" >&2
  exit 2
fi
build=$1
nm=${2:-nm}

# The libraries whose code runs while a song plays.
libraries=(liborvel_base.a liborvel_dsp.a liborvel_voice.a liborvel_effects.a
           liborvel_speech.a liborvel_synth.a liborvel_song.a liborvel_sequencer.a)
functions=(powf expf exp2f logf log2f sinf cosf tanf atanf)

# Every spelling under which a call can appear as an undefined symbol: the
# plain name, glibc's finite-math entry points (__powf_finite), a leading
# underscore, and the MinGW import of a DLL function (__imp_powf).
alternatives=$(IFS='|'; echo "${functions[*]}")
pattern="^(__imp_)?_?(${alternatives}|__(${alternatives})_finite)$"

if ! command -v "$nm" >/dev/null; then
  echo "check-float-calls: no nm program '$nm'" >&2
  exit 2
fi

status=0
for library in "${libraries[@]}"; do
  path="$build/$library"
  if [[ ! -f $path ]]; then
    echo "check-float-calls: $path is missing (is '$build' a build folder?)" >&2
    status=1
    continue
  fi
  # POSIX format, one symbol a line: "library[object]: symbol U".
  while read -r location symbol _; do
    if [[ $symbol =~ $pattern ]]; then
      object=${location%]:}
      object=${object#*[}
      echo "check-float-calls: $library: $object calls $symbol" >&2
      status=1
    fi
  done < <("$nm" -u -A -P "$path")
done

[[ $status -eq 0 ]] && echo "check-float-calls: no engine library in $build calls a single-precision transcendental function"
exit $status
