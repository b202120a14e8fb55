#!/usr/bin/env bash
# Runs the tools on inputs a careless or hostile user might give them and
# prints, for each, a Markdown row: the exit code, the wall time and peak
# memory (from /usr/bin/time), the first line of standard error, and what
# became of the files involved. Not a test: the tests check the exit codes,
# messages and files; this script gives the costs, from a release build.
#
#   scripts/measure-hostile-inputs.sh [BUILD_DIR]      (default: build)
#
# Each run is limited to 120 s and 8 GiB of address space, so that a
# regression shows as a time-out or an allocation failure rather than
# taking the machine. The files are made in a temporary folder, removed at
# the end.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
for tool in orvel-render orvel-song orvel-play; do
  [[ -x $bin/$tool ]] || { echo "measure-hostile-inputs: $bin/$tool is not built" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "measure-hostile-inputs: needs /usr/bin/time (Debian's time)" >&2; exit 2; }

work=$(mktemp -d /tmp/orvel-hostile-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A small song to start from: the speech demonstration's sound file and a
# score that names it.
cp "$root/songs/speech-demo.toml" s.toml
header='sounds "s.toml"'
printf '%s\nchannel 1 { program speaker c4:q }\n' "$header" > song.score
"$bin/orvel-song" compile song.score -o song.bin 2>/dev/null
midi="$root/../shared/midi/bach_format0.mid"
[[ -f $midi ]] || midi=""

echo "| input | exit | time (s) | peak RSS (MB) | first line of standard error | files afterwards |"
echo "|---|---|---|---|---|---|"

# row NAME CHECK -- COMMAND...: runs COMMAND, then CHECK (a shell snippet
# whose output goes in the last column).
row() {
  local name=${1//|/\\|} check=$2
  shift 3
  local status
  # A tool that destroyed one of the shared inputs must not spoil the rows after it.
  local f
  for f in song.score s.toml song.bin; do [[ -f $f.orig ]] && cp "$f.orig" "$f"; done
  ( ulimit -v $((8 << 20)); exec /usr/bin/time -f '%e %M' -o "$work/.time" timeout -s KILL 120 "$@" \
      >/dev/null 2>"$work/.err" ) </dev/null
  status=$?
  local seconds=? rss=?
  if [[ -s $work/.time ]]; then
    read -r seconds rss < <(tail -n 1 "$work/.time")
    [[ $rss =~ ^[0-9]+$ ]] && rss=$((rss / 1024))
  fi
  # The message as printable text, cut to 110 characters.
  local message
  message=$(head -c 4096 "$work/.err" | head -n 1 | LC_ALL=C tr -c '[:print:]' '?' | cut -c 1-110 | sed 's/|/\\|/g')
  [[ $status -eq 137 ]] && message="killed after 120 s; $message"
  local files=""
  [[ -n $check ]] && files=$(eval "$check" 2>&1 | tr '\n' ' ' | sed 's/|/\\|/g')
  echo "| $name | $status | $seconds | $rss | ${message:-(none)} | $files |"
  for f in song.score s.toml song.bin; do [[ -f $f.orig ]] && cp "$f.orig" "$f"; done
}

same() {  # same FILE COPY: "FILE unchanged" or "FILE CHANGED"
  if cmp -s "$1" "$2"; then echo "$1 unchanged"; else echo "$1 CHANGED"; fi
}
kind() { stat -c '%n: %F' "$@"; }
partials() { local n; n=$(find . -name '*.partial-*' | wc -l); echo "$n partial file(s)"; }

# --- outputs that are inputs, links and special files
cp song.score song.score.orig; cp s.toml s.toml.orig; cp song.bin song.bin.orig
row "compile song.score -o song.score" "same song.score song.score.orig" -- \
  "$bin/orvel-song" compile song.score -o song.score
row "compile song.score -o s.toml (its sound file)" "same s.toml s.toml.orig" -- \
  "$bin/orvel-song" compile song.score -o s.toml
if [[ -n $midi ]]; then
  row "import-midi x.mid --sounds s.toml -o s.toml" "same s.toml s.toml.orig" -- \
    "$bin/orvel-song" import-midi "$midi" --sounds s.toml -o s.toml
fi
row "export-midi song.bin -o song.bin" "same song.bin song.bin.orig" -- \
  "$bin/orvel-song" export-midi song.bin -o song.bin
cp song.bin target.bin; ln -s target.bin link.bin
row "compile -o a symbolic link" "kind link.bin target.bin" -- "$bin/orvel-song" compile song.score -o link.bin
mkfifo fifo
( timeout 10 cat fifo > fifo.out ) &
row "compile -o a FIFO (with a reader)" "kind fifo; echo fifo.out: \$(stat -c %s fifo.out) bytes" -- \
  "$bin/orvel-song" compile song.score -o fifo
wait
if mknod null c 1 3 2>/dev/null; then
  row "compile -o a character device node (/dev/null's numbers)" "kind null" -- \
    "$bin/orvel-song" compile song.score -o null
else
  echo "| compile -o a character device node | skipped: mknod not permitted | | | | |"
fi
row "render --song song.score --seconds 1 s.toml" "same s.toml s.toml.orig" -- \
  "$bin/orvel-render" --song song.score --seconds 1 s.toml
mkdir folder
row "render --seconds 1 a-folder" "kind folder" -- "$bin/orvel-render" --seconds 1 folder
"$bin/orvel-render" --seconds 1 hup.wav 2>/dev/null; cp hup.wav hup.wav.orig
( "$bin/orvel-render" --seconds 175 hup.wav 2>/dev/null & pid=$!; sleep 0.5; kill -HUP $pid; wait $pid
  echo "exit $?" > hup.status ) 2>/dev/null
echo "| render of 175 s, SIGHUP after 0.5 s | $(cut -d' ' -f2 hup.status) | | | | $(same hup.wav hup.wav.orig), $(partials) |"

# --- name suggestions
big=$(head -c 102400 /dev/zero | tr '\0' 'q')
{ echo "$header"; echo "channel 1 { program $big }"; for _ in $(seq 1 1000); do printf '# %098d\n' 0; done; } > long-name.score
row "200 KB score, one 100 KB unknown program name" "" -- "$bin/orvel-song" compile long-name.score -o out.bin
{ echo "$header"; echo "channel 1 {"
  for i in $(seq 1 20000); do printf '  program unknown_program_named_after_line_%05d_of_twenty_thousand_xx\n' "$i"; done
  echo "}"; } > many-names.score
row "20,000 lines of unknown programs ($(( $(stat -c %s many-names.score) / 1024 )) KB)" "" -- \
  "$bin/orvel-song" compile many-names.score -o out.bin
{ cat s.toml; for i in $(seq 1 100000); do printf 'unknownKey%06d = 1\n' "$i"; done; } > many-keys.toml
printf 'sounds "many-keys.toml"\nchannel 1 { program speaker c4:q }\n' > many-keys.score
row "sound file with 100,000 unknown keys" "" -- "$bin/orvel-song" compile many-keys.score -o out.bin
{ cat s.toml; head -c 3145728 /dev/zero | tr '\0' 'k'; echo " = 1"; } > long-key.toml
printf 'sounds "long-key.toml"\nchannel 1 { program speaker c4:q }\n' > long-key.score
row "sound file with one 3 MB key" "" -- "$bin/orvel-song" compile long-key.score -o out.bin

# --- unbounded reading
row "render --song /dev/zero" "" -- "$bin/orvel-render" --song /dev/zero --seconds 1 out.wav
row "play --song /dev/zero" "" -- "$bin/orvel-play" --song /dev/zero
row "render --song - from an endless pipe" "" -- sh -c "yes | '$bin/orvel-render' --song - --seconds 1 out.wav"
for what in "r" "|" "c4:s" ; do
  { echo "$header"; echo "channel 1 {"; yes "$what $what $what $what $what $what $what $what $what $what" | head -c 41943040; echo "}"; } > big.score
  row "40 MB score of '$what'" "" -- "$bin/orvel-song" compile big.score -o out.bin
done
{ echo "$header"; echo "pattern never {"; yes "c4:s c4:s c4:s c4:s c4:s c4:s c4:s c4:s" | head -c 41943040; echo "}"
  echo "channel 1 { program speaker c4:q }"; } > big.score
row "40 MB score, a pattern never played" "" -- "$bin/orvel-song" compile big.score -o out.bin
rm -f big.score

# --- lengths
printf '%s\ndivision 1\ntempo 4294967295us\nchannel 1 { program speaker @16000000 c4:1 }\n' "$header" > far.score
row "--tail 1, one note at a far tick, slowest tempo ($(stat -c %s far.score) bytes)" "" -- \
  "$bin/orvel-render" --song far.score --tail 1 out.wav
row "--seconds 30000 (beyond 4 GiB)" "" -- "$bin/orvel-render" --seconds 30000 out.wav

# --- messages
{ printf '%s\n# a comment with a NUL: \0 here\nchannel 1 { program speaker nosuchword c4:q }\n' "$header"; } > nul.score
row "score with a NUL in its first 4,096 bytes" "" -- "$bin/orvel-song" compile nul.score -o out.bin
{ printf '\xef\xbb\xbf%s\nchannel 1 { program speaker c4:q }\n' "$header"; } > bom.score
row "score with a UTF-8 byte order mark" "" -- "$bin/orvel-song" compile bom.score -o out.bin
mkdir dir.toml
printf 'sounds "dir.toml"\nchannel 1 { c4:q }\n' > dir.score
row "sound file that is a folder" "" -- "$bin/orvel-song" compile dir.score -o out.bin
{ echo "$header"; echo "channel 1 {"; head -c 62914560 /dev/zero | tr '\0' 'w'; echo; echo "}"; } > word.score
row "a 60 MB unknown word" "echo message of \$(head -n 1 .err | wc -c) bytes" -- "$bin/orvel-song" compile word.score -o out.bin
rm -f word.score
printf '%s\nchannel 1 { program "speaker\n c4:q }\n' "$header" > string.score
row "an unterminated string" "echo \$(wc -l < .err) message line\(s\)" -- "$bin/orvel-song" compile string.score -o out.bin
printf '%s\nchannel 1 { program speaker c4:q:v0 }\n' "$header" > vel.score
row "a refused velocity" "echo \$(wc -l < .err) message line\(s\)" -- "$bin/orvel-song" compile vel.score -o out.bin
printf 'sounds "raw.toml"\nchannel 1 { c4:q }\n' > raw.score
printf '[raw]\nglobals = "01"\n' > raw.toml
row "raw globals of one byte" "" -- "$bin/orvel-song" compile raw.score -o out.bin
if [[ -n $midi ]]; then
  row "a MIDI file to render --song" "" -- "$bin/orvel-render" --song "$midi" --seconds 1 out.wav
  row "a MIDI file to info" "" -- "$bin/orvel-song" info "$midi"
fi
row "a score to decompile" "" -- "$bin/orvel-song" decompile song.score -o dec

# --- values
for sig in 0/0 4/0 0/4 3/7; do
  printf '%s\ntempo 120 %s\nchannel 1 { program speaker c4:q }\n' "$header" "$sig" > sig.score
  row "time signature $sig" "" -- "$bin/orvel-song" compile sig.score -o out.bin
done
printf '%s\ntempo 0us\nchannel 1 { program speaker c4:q }\n' "$header" > tempo.score
row "tempo 0us" "" -- "$bin/orvel-song" compile tempo.score -o out.bin
# A format 0 file, division 96: a tempo of 0, then a note.
printf 'MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x13\0\xff\x51\3\0\0\0\0\x90\x3c\x64\x60\x80\x3c\0\0\xff\x2f\0' > tempo0.mid
row "a MIDI tempo of 0" "" -- "$bin/orvel-song" import-midi tempo0.mid --sounds s.toml -o out.bin
row "render --song ''" "" -- "$bin/orvel-render" --song '' --seconds 1 out.wav
printf '%s\nchannel 1 { program speaker on 200 100 @96 off 200 }\n' "$header" > high.score
row "export-midi of stored bytes above 127" "" -- "$bin/orvel-song" export-midi high.score -o out.mid
