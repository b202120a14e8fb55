#!/usr/bin/env bash
# Runs the player where it can show no window and requires that it says so
# and exits 1 at once, instead of playing unseen: with no display at all,
# and with each SDL video driver that draws only into memory. --help prints
# one line and exits 0 without starting the player (which, with no display,
# would exit 1).
#
#   no-display-test.sh PROGRAM
set -uo pipefail
program=$1
status=0
fail() { echo "no-display-test: $1" >&2; status=1; }

run() {  # VIDEODRIVER ARGS...: runs the player with no display; sets rc, out, err
  local driver=$1
  shift
  local work
  work=$(mktemp -d)
  env -u DISPLAY -u WAYLAND_DISPLAY ${driver:+SDL_VIDEODRIVER=$driver} SDL_AUDIODRIVER=dummy \
    timeout 30 "$program" "$@" >"$work/out" 2>"$work/err"
  rc=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
  rm -rf "$work"
}

for driver in "" offscreen dummy; do
  run "$driver"
  name=${driver:-no driver named}
  [[ $rc -eq 1 ]] || fail "$name: exit $rc, not 1 (124: it kept running)"
  [[ $err == *"lumbrevane: no display"* ]] || fail "$name: no 'no display' message: $err"
  [[ -z $driver || $err == *"'$driver'"* ]] || fail "$name: the message does not name the driver: $err"
done

for flag in --help -h; do
  run "" "$flag"
  [[ $rc -eq 0 ]] || fail "$flag: exit $rc, not 0: $err"
  [[ $out == "lumbrevane: plays "*"Escape ends it"* && $(printf '%s\n' "$out" | wc -l) -eq 1 ]] ||
    fail "$flag: not one line of help: $out"
  [[ -z $err ]] || fail "$flag: wrote to standard error: $err"
done
exit $status
