#!/usr/bin/env bash
# Measures how much of one core the player's threads use while the piece
# plays: starts build/bin/lumbrevane under Xvfb with SDL's dummy audio
# device (it consumes samples at the real rate, as a sound card does), waits
# until the piece is under way, and reads each thread's run time from
# /proc/PID/task/TID/schedstat at the start and the end of a window.
# The engine's output thread is the one named orvel-output.
# Usage: scripts/measure-output-thread.sh [SECONDS]   (default 40; the piece lasts 175)
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-40}
player=build/bin/lumbrevane
[[ -x $player ]] || { echo "measure-output-thread: no $player (run scripts/play.sh or the test command first)" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "measure-output-thread: xvfb-run is needed (package xvfb)" >&2; exit 2; }
log=$(mktemp)
SDL_AUDIODRIVER=dummy xvfb-run -a "$player" >"$log" 2>&1 &
runner=$!
trap 'kill "$runner" 2>/dev/null || true; pkill -P "$runner" 2>/dev/null || true; rm -f "$log"' EXIT
pid=
for _ in $(seq 50); do
  pid=$(pgrep -n -x lumbrevane || true)
  [[ -n $pid ]] && break
  sleep 0.2
done
[[ -n $pid ]] || { echo "measure-output-thread: the player did not start" >&2; cat "$log" >&2; exit 1; }
sleep 5  # past the start, into the piece
snapshot() {
  for task in /proc/"$pid"/task/*; do
    printf '%s %s %s\n' "${task##*/}" "$(tr ' ' _ <"$task/comm")" "$(cut -d' ' -f1 "$task/schedstat")"
  done | sort
}
before=$(snapshot)
sleep "$window"
after=$(snapshot)
kill "$pid" 2>/dev/null || true
echo "thread            share of one core over ${window} s"
join <(echo "$before") <(echo "$after") |
  awk -v w="$window" '{ printf "%-16s  %.2f%%\n", $2, ($5 - $3) / (w * 1e7) }'
