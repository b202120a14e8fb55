#!/usr/bin/env bash
# Builds the programs and plays the compiled-in piece.
#
# The player window is not built yet: until it is, this renders the
# compiled-in song with the offline renderer to build/piece.wav, up to its
# last event and four seconds of tail, and plays that file when a
# command-line player (aplay or play) is available.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target orvel-render orvel-song
build/bin/orvel-render --tail 4 build/piece.wav
echo "Rendered build/piece.wav"
if command -v aplay >/dev/null; then aplay -q build/piece.wav
elif command -v play >/dev/null; then play -q build/piece.wav
fi
