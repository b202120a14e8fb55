#!/usr/bin/env bash
# Measures what the Windows player's output thread costs while the piece
# plays, in both profiles, one run each under Wine: the size profile that
# lumbrevane.exe is built with (build/windows-player) and the speed profile
# of the plug-ins (build/windows, on its widest lane path). Prints each
# build's time for the player's 175 s, the times faster than real time, the
# output thread's share of a core, and the ratio of the two speeds.
# Usage: scripts/measure-player.sh [BUILD_DIR]   (default build; run after
# the test command or a build with ORVEL_BUILD_WINDOWS=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export WINEPREFIX="$PWD/$build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
speeds=()
for profile in windows-player windows; do
  exe=$build/$profile/bin/orvel_player_speed.exe
  [ -x "$exe" ] || { echo "measure-player: $exe is missing: build with ORVEL_BUILD_WINDOWS=ON" >&2; exit 2; }
  line=$(wine "$exe" | tr -d '\r')
  case $profile in windows-player) name="size profile (lumbrevane.exe)" ;; *) name="speed profile" ;; esac
  echo "$name: $line"
  speeds+=("$(sed -n 's/.*: \([0-9.]*\) times faster.*/\1/p' <<<"$line")")
done
awk -v small="${speeds[0]}" -v fast="${speeds[1]}" \
  'BEGIN { if (small > 0) printf "the speed profile renders %.2f times as fast as the small player\n", fast / small }'
