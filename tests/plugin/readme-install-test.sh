#!/usr/bin/env bash
# Runs the README's plug-in install command, as a user would paste it, in a
# fresh home of its own (no ~/.lv2, ~/.vst3 or ~/.clap yet) and then once
# more over the installed copies, and requires each bundle installed whole:
# the LV2 bundle folder with its files, the VST3 bundle with its module,
# the CLAP module. lv2ls, where installed, must find the plug-in there.
#
#   readme-install-test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build_dir=$2
status=0
fail() { echo "readme-install-test: $1" >&2; status=1; }

command=$(grep -m1 '^    mkdir -p ~/.lv2' "$source_dir/README.md" | sed 's/^    //')
[[ -n $command ]] || { echo "readme-install-test: no install command in the README" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The command names build/bin from the checkout: here that is BUILD_DIR/bin.
mkdir -p "$work/home" "$work/checkout"
ln -s "$(cd "$build_dir" && pwd)" "$work/checkout/build"

for round in first again; do
  (cd "$work/checkout" && HOME="$work/home" bash -euc "$command") || fail "$round run: exit $?"
  for file in .lv2/orvel.lv2/manifest.ttl .lv2/orvel.lv2/orvel_dsp.ttl .lv2/orvel.lv2/orvel_dsp.so \
              .vst3/orvel.vst3/Contents/x86_64-linux/orvel.so .clap/orvel.clap; do
    [[ -s $work/home/$file ]] || fail "$round run: ~/$file is missing"
  done
  for stray in .lv2/manifest.ttl .vst3/Contents .lv2/orvel.lv2/orvel.lv2 .vst3/orvel.vst3/orvel.vst3; do
    [[ ! -e $work/home/$stray ]] || fail "$round run: ~/$stray should not be there"
  done
done
if command -v lv2ls >/dev/null; then
  LV2_PATH="$work/home/.lv2" lv2ls | grep -qx 'urn:orvel:instrument' || fail "lv2ls does not find the installed bundle"
fi
exit $status
