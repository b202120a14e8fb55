#!/usr/bin/env bash
# The Windows tools under Wine against the native ones:
#   - orvel-render.exe renders every golden song, the compiled-in piece and
#     the piece's score (compiled on the fly, written to standard output)
#     to the same bytes as the native orvel-render, and reads a song image
#     from standard input as the bytes it is;
#   - orvel-song.exe compiles, decompiles and compiles again to the same
#     bytes, each step as the native orvel-song does, imports the MIDI
#     files of ../shared/midi to the native tool's images, and edits a sound
#     file in place as the native tool does;
#   - the output rules: a file replaced with nothing left beside it, an
#     input refused as the output (also through a hard link), a folder
#     refused, and the help saying what this build leaves out;
#   - orvel-play.exe answers --help, refuses a file that is no song and
#     plays a song through DirectSound (or says there is no device).
#
#   tools-check.sh WINE WINDOWS_BIN NATIVE_RENDER NATIVE_SONG SOURCE_DIR
#
# WINEPREFIX comes from the environment. Exit 77 (skipped) without Wine or
# the golden files, except under CI, where that fails.
set -uo pipefail
wine=$1 bin=$2 native_render=$3 native_song=$4 source=$5
golden=$source/../shared/golden
midi=$source/../shared/midi

skip() {
  if [[ ${CI:-} == true ]]; then echo "tools-check: $1" >&2; exit 1; fi
  echo "tools-check: skipped: $1"; exit 77
}
[[ -n $wine ]] && command -v "$wine" >/dev/null || skip "wine is not installed"
[[ -f $golden/speech.bin && -f $midi/bach_format0.mid ]] || skip "the golden files or MIDI files are not at $golden, $midi"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "tools-check: FAILED: $1" >&2; status=1; }
win() { WINEDEBUG=${WINEDEBUG:--all} "$wine" "$bin/$1" "${@:2}"; }
# Runs a command, keeping its exit code in $code and its standard error in $work/err.
run() { "$@" 2>"$work/err"; code=$?; }
# Both files there and equal byte for byte.
same() {  # what, windows file, native file
  if [[ ! -f $2 || ! -f $3 ]]; then fail "$1: an output is missing"; return; fi
  cmp -s "$2" "$3" || fail "$1: the Windows output differs from the native one ($(cmp "$2" "$3" 2>&1 | head -1))"
}
expect() {  # what, exit code, text in standard error (may be empty)
  [[ $code == "$2" ]] || fail "$1: exit code $code, expected $2 ($(head -3 "$work/err"))"
  [[ -z $3 ]] || grep -qF -- "$3" "$work/err" || fail "$1: standard error lacks '$3': $(head -3 "$work/err")"
}

# ---- renders
for entry in voice_basics:5 allocation:4 channel_chain:5 global_chain:5 song_block:4 timing:4 speech:5; do
  name=${entry%:*} seconds=${entry#*:}
  run win orvel-render.exe --song "$golden/$name.bin" --seed 7 --seconds "$seconds" --format float "$work/$name.win.wav"
  expect "render of $name" 0 ""
  "$native_render" --song "$golden/$name.bin" --seed 7 --seconds "$seconds" --format float "$work/$name.wav"
  same "render of $name" "$work/$name.win.wav" "$work/$name.wav"
done
run win orvel-render.exe --format float --seed 0 "$work/piece.win.wav"
expect "render of the compiled-in piece" 0 ""
"$native_render" --format float --seed 0 "$work/piece.wav"
same "render of the compiled-in piece" "$work/piece.win.wav" "$work/piece.wav"
# The score compiled on the fly (the TOML sound file read by the Windows
# build), into standard output, which must stay binary.
win orvel-render.exe --song "$source/song/piece/piece.score" --seconds 20 - >"$work/score.win.wav" 2>"$work/err"
code=$?
expect "render of the piece's score to standard output" 0 ""
"$native_render" --song "$source/song/piece/piece.score" --seconds 20 "$work/score.wav"
same "render of the piece's score to standard output" "$work/score.win.wav" "$work/score.wav"
# song_block.bin holds a Ctrl-Z byte, where a text-mode read would stop.
run win orvel-render.exe --song - --seed 7 --seconds 2 --format float "$work/stdin.win.wav" <"$golden/song_block.bin"
expect "render of an image from standard input" 0 ""
"$native_render" --song "$golden/song_block.bin" --seed 7 --seconds 2 --format float "$work/stdin.wav"
same "render of an image from standard input" "$work/stdin.win.wav" "$work/stdin.wav"

# ---- the song tools
cp "$source/song/piece/piece.score" "$source/song/piece/piece.toml" "$work/"
run win orvel-song.exe compile "$work/piece.score" -o "$work/piece.win.bin"
expect "compile" 0 ""
"$native_song" compile "$work/piece.score" -o "$work/piece.bin"
same "compile" "$work/piece.win.bin" "$work/piece.bin"
run win orvel-song.exe decompile "$work/piece.win.bin" -o "$work/decompiled.win"
expect "decompile" 0 ""
"$native_song" decompile "$work/piece.bin" -o "$work/decompiled"
same "decompiled score" "$work/decompiled.win/song.score" "$work/decompiled/song.score"
same "decompiled sound file" "$work/decompiled.win/sounds.toml" "$work/decompiled/sounds.toml"
run win orvel-song.exe compile "$work/decompiled.win/song.score" -o "$work/again.win.bin"
expect "compile of the decompiled score" 0 ""
same "compile, decompile, compile" "$work/again.win.bin" "$work/piece.win.bin"
for file in bach_format0.mid pitchBendTest.mid; do
  run win orvel-song.exe import-midi "$midi/$file" --sounds "$work/piece.toml" -o "$work/$file.win.bin"
  expect "import-midi $file" 0 ""
  "$native_song" import-midi "$midi/$file" --sounds "$work/piece.toml" -o "$work/$file.bin" 2>/dev/null
  same "import-midi $file" "$work/$file.win.bin" "$work/$file.bin"
done
# set: an existing sound file replaced by the edited one (the rename must
# replace it on Windows), as the native tool edits it, nothing left beside it.
mkdir "$work/set"
cp "$work/piece.toml" "$work/set/win.toml"
cp "$work/piece.toml" "$work/set/native.toml"
run win orvel-song.exe set "$work/set/win.toml" program:0.oscVolume1 77
expect "set" 0 ""
"$native_song" set "$work/set/native.toml" program:0.oscVolume1 77
same "set" "$work/set/win.toml" "$work/set/native.toml"
cmp -s "$work/set/win.toml" "$work/piece.toml" && fail "set: the sound file is unchanged"
[[ $(ls -A "$work/set" | sort | tr '\n' ' ') == "native.toml win.toml " ]] ||
  fail "set: left beside the sound file: $(ls -A "$work/set")"

# ---- the output rules
mkdir "$work/rules"
printf 'old' >"$work/rules/out.wav"
run win orvel-render.exe --song "$golden/timing.bin" --seed 7 --seconds 1 "$work/rules/out.wav"
expect "a file replaced" 0 ""
"$native_render" --song "$golden/timing.bin" --seed 7 --seconds 1 "$work/timing-1s.wav"
same "a file replaced" "$work/rules/out.wav" "$work/timing-1s.wav"
[[ $(ls -A "$work/rules") == out.wav ]] || fail "a file replaced: left beside it: $(ls -A "$work/rules")"
cp "$work/piece.score" "$work/piece.toml" "$work/rules/"
before=$(md5sum <"$work/rules/piece.score")
run win orvel-song.exe compile "$work/rules/piece.score" -o "$work/rules/piece.score"
expect "the score as the output" 2 "the score is also the output"
run win orvel-song.exe compile "$work/rules/piece.score" -o "$work/rules/piece.toml"
expect "the sound file as the output" 2 "the score's sound file is also the output"
[[ $(md5sum <"$work/rules/piece.score") == "$before" ]] || fail "a refused output was changed"
ln "$work/rules/out.wav" "$work/rules/hard.wav"
run win orvel-render.exe --song "$work/rules/hard.wav" "$work/rules/out.wav"
expect "the song through a hard link as the output" 2 "the song file is also the output"
run win orvel-render.exe --seconds 1 "$work/rules"
expect "a folder as the output" 2 "is a directory"
[[ $(ls -A "$work/rules" | sort | tr '\n' ' ') == "hard.wav out.wav piece.score piece.toml " ]] ||
  fail "the refused outputs left files: $(ls -A "$work/rules")"
run win orvel-render.exe --seconds 1 NUL
expect "the NUL device as the output" 0 ""
for tool in orvel-render.exe orvel-song.exe; do
  win "$tool" --help >"$work/help" 2>&1 || fail "$tool --help exits $?"
  grep -q "This build writes WAV files only" "$work/help" || fail "$tool --help does not say what it leaves out"
done

# ---- orvel-play
win orvel-play.exe --help >"$work/help" 2>&1 || fail "orvel-play.exe --help exits $?"
grep -q -- "--song" "$work/help" || fail "orvel-play.exe --help lacks --song"
run win orvel-play.exe --song "$work/piece.toml"
expect "orvel-play.exe on a sound file" 2 "piece.toml"
# A song played to its end through DirectSound, or, where Wine has no sound
# device, refused with the output's reason: never a crash or a wrong code.
run win orvel-play.exe --song "$golden/speech.bin" --seed 7
if [[ $code != 0 ]]; then expect "orvel-play.exe without a sound device" 1 " failed (0x"; fi

exit $status
