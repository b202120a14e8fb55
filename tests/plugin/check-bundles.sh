#!/usr/bin/env bash
# Checks the built plug-ins as hosts find them: lv2info (lilv-utils) lists the
# LV2 plug-in's ports, the VST3 bundle has the layout VST3 hosts scan with the
# module's entry points, and the CLAP module exports clap_entry.
# Usage: check-bundles.sh BIN_DIR   (exits 77 when lv2info is missing)
set -euo pipefail
bin=$1
uri=urn:orvel:instrument
status=0
fail() { echo "check-bundles: $*" >&2; status=1; }

command -v lv2info >/dev/null || { echo "check-bundles: lv2info not found (lilv-utils)"; exit 77; }

# lv2info scans every folder of LV2_PATH: give it only the bundle.
scan=$(mktemp -d)
trap 'rm -rf "$scan"' EXIT
ln -s "$(cd "$bin/orvel.lv2" && pwd)" "$scan/orvel.lv2"
info=$(LV2_PATH=$scan lv2info "$uri" 2>&1) || fail "lv2info $uri failed: $info"
expected=(lv2_audio_out_1 lv2_audio_out_2 lv2_events_in volume voices guard hostrate)
for c in $(seq 1 16); do expected+=("program$c"); done
for c in $(seq 1 16); do expected+=("mute$c"); done
for symbol in "${expected[@]}"; do
  grep -Eq "Symbol: +$symbol\$" <<<"$info" || fail "lv2info shows no port '$symbol'"
done
# (lv2info names the class only when the LV2 core bundle is on the path too.)
grep -q 'a lv2:InstrumentPlugin' "$bin/orvel.lv2/orvel_dsp.ttl" || fail "the description does not class the plug-in as an instrument"
ports=$(grep -c 'Symbol:' <<<"$info" || true)
[[ $ports -eq 41 ]] || fail "lv2info shows $ports ports, expected 41 (2 audio, 2 event, 20 controls, 16 programs, the latency)"

vst3=$bin/orvel.vst3/Contents/$(uname -m)-linux/orvel.so
[[ -f $vst3 ]] || fail "no VST3 module at $vst3"
if [[ -f $vst3 ]]; then
  exports=$(nm -D --defined-only "$vst3")
  for symbol in GetPluginFactory ModuleEntry ModuleExit; do
    grep -Eq " T $symbol\$" <<<"$exports" || fail "the VST3 module does not export $symbol"
  done
fi

clap=$bin/orvel.clap
[[ -f $clap ]] || fail "no CLAP module at $clap"
[[ -f $clap ]] && { nm -D --defined-only "$clap" | grep -Eq ' clap_entry$' || fail "the CLAP module does not export clap_entry"; }

[[ $status -eq 0 ]] && echo "check-bundles: LV2 ports, VST3 bundle and CLAP entry as hosts expect"
exit $status
