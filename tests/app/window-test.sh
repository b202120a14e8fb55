#!/usr/bin/env bash
# Starts the player in a virtual X display, checks what its window shows and
# that Escape ends it with exit code 0, or with `end` that it ends by itself
# with exit code 0 after its 175 whole seconds. Screenshots go to ARTIFACTS.
#
#   window-test.sh PROGRAM ARTIFACTS [native|wine] [escape|end]
#
# With `wine`, PROGRAM is the Windows build and runs under Wine (WINEPREFIX
# from the environment; the test stops that prefix's Wine server at its end).
# Exit 77 (skipped) when Xvfb, xdotool or ImageMagick is missing, except
# under CI, where that fails.
set -uo pipefail
program=$1 artifacts=$2 mode=${3:-native} ending=${4:-escape}
name=$(basename "$program")
shot=$name; [[ $ending == end ]] && shot=$name.end
[[ $ending == escape || $ending == end ]] || { echo "window-test: the ending is escape or end, not '$ending'" >&2; exit 2; }

skip() {
  if [[ ${CI:-} == true ]]; then echo "window-test: $1" >&2; exit 1; fi
  echo "window-test: skipped: $1"; exit 77
}
for tool in Xvfb xdotool import convert; do
  command -v $tool >/dev/null || skip "$tool is not installed"
done
if [[ $mode == wine ]]; then command -v wine >/dev/null || skip "wine is not installed"; fi
mkdir -p "$artifacts"

fail() { echo "window-test: $name: $1" >&2; status=1; }
status=0
work=$(mktemp -d)
cleanup() {
  [[ -n ${pid:-} ]] && kill "$pid" 2>/dev/null
  [[ $mode == wine ]] && wineserver -k 2>/dev/null
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the pipe.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 display <&3 || skip "Xvfb did not start"
export DISPLAY=:$display

if [[ $mode == wine ]]; then
  WINEDEBUG=-all wine "$program" >"$work/out.log" 2>&1 &
else
  SDL_AUDIODRIVER=dummy "$program" >"$work/out.log" 2>&1 &
fi
pid=$!

# The window appears after its fade-in (Wine may first set up its prefix).
window=$(timeout 60 xdotool search --sync --name '^vantosk - lumbrevane$' 2>/dev/null | head -1)
[[ -n $window ]] || { fail "no window titled 'vantosk - lumbrevane' within 60 s"; cat "$work/out.log"; exit 1; }
# The player's clock starts after the fade-in, a little after the window
# appears: the elapsed time is at most the time since then.
started=$(date +%s.%N)
sleep 3
before=$(date +%s.%N)
import -window root "$work/screen.png"
after=$(date +%s.%N)

# The window: 400 x 128, centred on the screen the system reports. On the
# 1280 x 800 display that is (440, 336); Wine has at times reported a screen
# of 1024 x 768 on it, which puts the window at (312, 320). The picture is
# taken where the window is, and that place must be one of the two.
eval "$(xdotool getwindowgeometry --shell "$window")"
[[ $WIDTH == 400 && $HEIGHT == 128 ]] || fail "the window is ${WIDTH}x${HEIGHT}, not 400x128"
[[ "$X,$Y" == 440,336 || ( $mode == wine && "$X,$Y" == 312,320 ) ]] ||
  fail "the window is at ($X, $Y), not centred on the screen"
convert "$work/screen.png" -crop "400x128+$X+$Y" +repage "$artifacts/$shot.png"
pixel() { convert "$artifacts/$shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }
[[ $(pixel 5 5) == 0,0,0 ]] || fail "background at (5, 5) is $(pixel 5 5), not black"
[[ $(pixel 395 120) == 0,0,0 ]] || fail "background at (395, 120) is $(pixel 395 120), not black"
# The title: white pixels in the band from y = 40 to 80 around x = 200, none above.
white=$(convert "$artifacts/$shot.png" -crop 320x40+40+40 +repage -threshold 70% -format "%[fx:int(mean*w*h)]" info:)
above=$(convert "$artifacts/$shot.png" -crop 400x36+0+0 +repage -threshold 70% -format "%[fx:int(mean*w*h)]" info:)
(( white > 500 )) || fail "only $white bright pixels where the title belongs"
(( above == 0 )) || fail "$above bright pixels above the title"
# The bar: grey (51, 51, 51) inside its outline on row 92, from x = 65 up to
# its right edge 64 + 272 x seconds / 174 for the whole seconds elapsed.
grey=0
for ((x = 65; x < 340; ++x)); do
  [[ $(pixel $x 92) == 51,51,51 ]] && grey=$((grey + 1)) || break
done
lo=$(awk -v t="$before" -v s="$started" 'BEGIN { print int(t - s) - 2 }')
hi=$(awk -v t="$after" -v s="$started" 'BEGIN { print int(t - s) + 1 }')
ok=0
for ((sec = lo < 0 ? 0 : lo; sec <= hi; ++sec)); do
  right=$(( 64 + 272 * sec / 174 ))
  (( grey == right - 64 - 2 || (right - 64 < 2 && grey == 0) )) && ok=1
done
(( ok )) || fail "bar fill of $grey pixels does not match $lo..$hi whole seconds"

if [[ $ending == end ]]; then
  # The program ends by itself with exit code 0 once 175 whole seconds have
  # passed on its clock, which starts a little after the window appears.
  for ((i = 0; i < 2000; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  ended=$(date +%s.%N)
  elapsed=$(awk -v e="$ended" -v s="$started" 'BEGIN { printf "%.1f", e - s }')
  if kill -0 "$pid" 2>/dev/null; then
    fail "still running $elapsed s after its window appeared"
  else
    wait "$pid"; code=$?
    pid=
    (( code == 0 )) || fail "exit code $code at its end"
    awk -v t="$elapsed" 'BEGIN { exit !(t >= 174 && t <= 190) }' ||
      fail "ended $elapsed s after its window appeared, not after its 175 s"
  fi
  (( status == 0 )) &&
    echo "window-test: $name: title and bar as expected; ended by itself after $elapsed s ($artifacts/$shot.png)"
  exit $status
fi

# Escape ends the program with exit code 0.
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key Escape
for ((i = 0; i < 50 && ${#pid} > 0; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "still running 5 s after Escape"
else
  wait "$pid"; code=$?
  pid=
  (( code == 0 )) || fail "exit code $code after Escape"
fi
(( status == 0 )) && echo "window-test: $name: title, bar and Escape as expected ($artifacts/$shot.png)"
exit $status
