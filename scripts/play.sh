#!/usr/bin/env bash
# Builds the player and plays the piece.
#
# With a display, the player window (build/bin/lumbrevane) plays the piece:
# 175 s, or until Escape or a close request. Without a display, orvel-play
# plays it from the terminal. Without a sound device either, the piece is
# rendered to build/piece.wav, which the command says, and it exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
# A build for use: the programs, the songs and the plug-ins, without the
# tests and their tools.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORVEL_BUILD_WINDOWS=OFF >/dev/null
cmake --build build -j "$(nproc)"

if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  build/bin/lumbrevane && exit 0
  echo "The player window could not open; playing from the terminal instead." >&2
else
  echo "No display: playing the piece from the terminal (Ctrl-C stops it)." >&2
fi
status=0
build/bin/orvel-play || status=$?
if (( status == 1 )); then
  echo "No sound device either: rendering the piece to build/piece.wav." >&2
  build/bin/orvel-render --seconds 175 build/piece.wav
  echo "Rendered build/piece.wav (175 s, 44100 Hz stereo): play it with any audio player."
  exit 0
fi
exit $status
