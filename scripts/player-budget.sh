#!/usr/bin/env bash
# Prints where the bytes of the Windows player go, and fails when the file
# is larger than LIMIT bytes.
# Usage: scripts/player-budget.sh BUILD_DIR [LIMIT] [PACKED_SONG]
#   BUILD_DIR    the size-profile cross-build (bin/lumbrevane.exe and the
#                linker's map, lumbrevane.map, are read from it)
#   LIMIT        bytes the program may take (default 65536)
#   PACKED_SONG  the packed song compiled into it, to show its share
#
# The budget adds up to the file's size: the headers, then each section's
# bytes in the file, split by what put them there (the linker's map):
#   code per library of ours (each function is credited to the library that
#   defines it; link-time optimisation inlines across libraries, so inlined
#   code counts where it was inlined), the song, the C runtime's start-up,
#   its functions, libgcc, the import thunks and tables, and the padding up
#   to the 512-byte blocks of the file.
set -euo pipefail
build=${1:?usage: player-budget.sh BUILD_DIR [LIMIT] [PACKED_SONG]}
limit=${2:-65536}
song=${3:-}
exe=$build/bin/lumbrevane.exe
map=$build/lumbrevane.map
for f in "$exe" "$map"; do
  [ -f "$f" ] || { echo "player-budget: $f is missing" >&2; exit 2; }
done
objdump=$(command -v x86_64-w64-mingw32-objdump) || { echo "player-budget: x86_64-w64-mingw32-objdump is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Which library of ours defines each function, from the symbol tables of
# the objects' machine code (the size profile keeps it beside the
# link-time code): functions are symbols of type 0x20. The player's own
# objects count as "player".
owners() {  # label, objects or archives...
  local label=$1; shift
  "$objdump" -t "$@" 2>/dev/null | awk -v lib="$label" '/\(ty +20\)/ { print $NF, lib }'
}
{
  for lib in "$build"/liborvel_*.a; do
    name=$(basename "$lib" .a)
    owners "${name#lib}" "$lib"
  done
  mapfile -t player < <(find "$build/CMakeFiles/lumbrevane.dir" -name '*.obj')
  [ ${#player[@]} -eq 0 ] || owners player "${player[@]}"
} >"$work/owners"

# The sections as they lie in the file: name, content size, file offset.
"$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2, $3, $6 }' >"$work/sections"
file_size=$(stat -c %s "$exe")
song_size=0
[ -n "$song" ] && song_size=$(stat -c %s "$song")

awk -v file_size="$file_size" -v limit="$limit" -v song_size="$song_size" '
function hex(s,    i, c, v) {
  s = tolower(s); sub(/^0x/, "", s); v = 0
  for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)) - 1; v = v * 16 + c }
  return v
}
function base(sym) { sub(/\..*/, "", sym); return sym }
# What put an input section into the program.
function origin(file, insec,    sym, lib) {
  if (file ~ /ltrans/) {
    if (insec ~ /^\.text\$/) {
      sym = substr(insec, 7)
      if (sym in owner) return "code: " owner[sym]
      if (base(sym) in owner) return "code: " owner[base(sym)]
      return "code: header functions of ours"
    }
    if (insec ~ /^\.text/) return "code: header functions of ours"
    if (insec ~ /^\.rdata/) return "constants of ours"
    if (insec ~ /^\.[px]data/) return "unwind tables of ours"
    return "data of ours"
  }
  if (file ~ /crt2\.o|crtbegin\.o|crtend\.o|libmingw32\.a/) return "C runtime: start-up"
  if (file ~ /libmingwex\.a|libmsvcrt\.a\(lib64_libmsvcrt_common_a-|libmsvcrt\.a\(lib64_libmsvcrt_extra_a-/) return "C runtime: functions"
  if (file ~ /libgcc\.a|libgcc_eh\.a/) return "libgcc"
  if (file ~ /\/lib[a-z0-9_]+\.a\(/) return "imports"
  return "other"
}
# The groups of the summary, in the order they are first met.
function kind(what, n,    k) {
  if (n <= 0) return
  k = what
  if (what ~ /^code: /) k = "code of ours"
  else if (what ~ /constants of ours|data of ours|unwind tables of ours/) k = "constants and data of ours"
  else if (what ~ /^C runtime: functions|^libgcc/) k = "C runtime functions and libgcc"
  else if (what == "other") k = "base relocations and other"
  if (!(k in kindBytes)) kinds[++nkinds] = k
  kindBytes[k] += n
}
FILENAME == ARGV[1] { if (!($1 in owner)) owner[$1] = $2; next }
FILENAME == ARGV[2] { secs[++nsec] = $1; content[$1] = hex($2); offset[$1] = hex($3); next }
/^Linker script and memory map/ { inmap = 1; next }
!inmap { next }
/^\.[A-Za-z]/ { out = $1; pending = ""; next }
/^ \*fill\*/ { fill[out] += hex($3); next }
/^ \.[^ ]+$/ { pending = $1; next }          # a long name: the numbers follow on the next line
/^ \.[^ ]+ +0x/ { add(out, $1, $3, $4); pending = ""; next }
pending != "" && /^ +0x[0-9a-f]+ +0x[0-9a-f]+ +[^ ]/ { add(out, pending, $2, $3); pending = ""; next }
{ pending = "" }
function add(o, insec, size, file,    n) {
  n = hex(size); if (n == 0) return
  key = o SUBSEP origin(file, insec)
  if (!(key in part)) order[o, ++parts[o]] = origin(file, insec)
  part[key] += n
}
END {
  first = file_size
  for (i = 1; i <= nsec; i++) if (offset[secs[i]] > 0 && offset[secs[i]] < first) first = offset[secs[i]]
  printf "%-44s %7d bytes\n", "headers and section table", first
  total = first
  for (i = 1; i <= nsec; i++) {
    s = secs[i]
    if (offset[s] == 0) continue   # no bytes in the file (.bss)
    next_offset = file_size
    for (j = 1; j <= nsec; j++) if (offset[secs[j]] > offset[s] && offset[secs[j]] < next_offset) next_offset = offset[secs[j]]
    raw = next_offset - offset[s]
    printf "%-44s %7d bytes\n", s, raw
    left = content[s] < raw ? content[s] : raw
    # The largest shares first.
    for (k = 2; k <= parts[s]; k++)
      for (m = k; m > 1 && part[s SUBSEP order[s, m]] > part[s SUBSEP order[s, m - 1]]; m--) {
        t = order[s, m]; order[s, m] = order[s, m - 1]; order[s, m - 1] = t
      }
    for (k = 1; k <= parts[s]; k++) {
      what = order[s, k]; n = part[s SUBSEP what]
      if (n > left) n = left
      if (s == ".rdata" && what == "constants of ours" && song_size > 0 && song_size <= n) {
        printf "  %-42s %7d\n", "the song, packed", song_size
        kind("the song, packed", song_size)
        n -= song_size; left -= song_size
        what = "other constants of ours"
      }
      printf "  %-42s %7d\n", what, n
      kind(what, n)
      left -= n
    }
    if (left > 0) printf "  %-42s %7d\n", "alignment inside the section", left
    if (raw > content[s]) printf "  %-42s %7d\n", "padding to the file block", raw - content[s]
    kind("padding", left + raw - content[s])
    total += raw
  }
  if (total != file_size) printf "(the sections cover %d of %d bytes)\n", total, file_size
  print "in all:"
  printf "  %-42s %7d\n", "headers and section table", first
  for (k = 1; k <= nkinds; k++) printf "  %-42s %7d\n", kinds[k], kindBytes[kinds[k]]
  printf "%-44s %7d bytes of at most %d (%d to spare)\n", "lumbrevane.exe", file_size, limit, limit - file_size
  if (file_size > limit) { printf "lumbrevane.exe is %d bytes over its budget\n", file_size - limit; exit 1 }
}' "$work/owners" "$work/sections" "$map"
