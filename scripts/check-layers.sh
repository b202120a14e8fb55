#!/usr/bin/env bash
# Fails when a source file includes a header from a folder above its own,
# or when code outside base/ uses the processor's instruction sets directly.
#
# The folders are layered; each may include from itself and from the folders
# listed for it, which are the folders its CMake library links. The programs,
# tests and benchmarks on top may include anything; nothing may include them.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [base]=""
  [synth/dsp]="base"
  [speech]="base"
  [synth/voice]="base synth/dsp"
  [synth/effects]="base synth/dsp"
  [synth]="base synth/dsp synth/voice synth/effects speech"
  [song]="base"
  [song/piece]="base song"
  [sequencer]="base synth/dsp synth/voice synth/effects speech synth song"
  [authoring]="base song"
  [authoring/score]="base song authoring"
  [authoring/sound]="base song authoring"
  [audio]="base"
  [rate]=""
  [app]=""
  [app/win32]="app base synth/dsp synth/voice synth/effects speech synth song song/piece sequencer audio"
  [app/sdl]="app base synth/dsp synth/voice synth/effects speech synth song song/piece sequencer audio"
  [plugin]="base synth/dsp synth/voice synth/effects speech synth song song/piece sequencer authoring rate"
  [plugin/ui]="base song song/piece authoring authoring/sound plugin"
  [web]="base song sequencer audio authoring"
)
top_level="tools tests bench"

status=0
while IFS= read -r file; do
  dir=$(dirname "$file")
  case " $top_level " in *" ${dir%%/*} "*) continue ;; esac
  if [[ -z ${allowed[$dir]+set} ]]; then
    echo "check-layers: $file: folder '$dir' has no place in the layer table" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    inc_dir=$(dirname "$included")
    [[ $inc_dir == "$dir" ]] && continue
    case " ${allowed[$dir]} " in
      *" $inc_dir "*) ;;
      *) echo "check-layers: $file includes \"$included\": '$dir' may not depend on '$inc_dir'" >&2
         status=1 ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')

[[ $status -eq 0 ]] && echo "check-layers: every include runs downward"

# The instruction sets are reached only through base/ (base/Lanes.h for the
# lanes): no intrinsic, vector register type, intrinsics header or test of
# the compiler's instruction-set macros anywhere else.
intrinsics=$(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' ':!:base/*' |
  xargs grep -nE '\b_mm(256)?_[a-z0-9_]+|\b__m(128|256)[id]?\b|[<"]([a-z]*intrin|[a-z]mmintrin)\.h|\b__(AVX|SSE)[A-Z0-9_]*__\b' || true)
if [[ -n $intrinsics ]]; then
  echo "check-layers: instruction-set code outside base/:" >&2
  echo "$intrinsics" >&2
  status=1
else
  echo "check-layers: every intrinsic goes through base/"
fi
exit $status
