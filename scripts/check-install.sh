#!/usr/bin/env bash
# Checks what a configured and built BUILD_DIR installs and packages:
# cmake --install into a temporary prefix gives programs that run and state
# the project's version, example songs that the installed orvel-song compiles
# into the build's own images, and (when the plug-in is built) an LV2 bundle
# that lv2ls finds with LV2_PATH at the prefix's lib/lv2, a VST3 bundle and a
# CLAP module where hosts look; cpack makes a Debian package of the same files
# with the dependencies dpkg-shlibdeps found, and none in the multiarch folder.
# Usage: check-install.sh BUILD_DIR   (needs lilv-utils, dpkg-dev and file)
set -euo pipefail
build=$(cd "$1" && pwd)
status=0
fail() { echo "check-install: $*" >&2; status=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "check-install: cmake --install failed" >&2; exit 1; }

# The programs: each states the same version.
version=$("$prefix/bin/orvel-render" --version) || fail "the installed orvel-render --version failed"
echo "check-install: installed $version"
[[ $version =~ ^orvel-render\ ([0-9]+(\.[0-9]+)*)$ ]] || fail "orvel-render --version said '$version'"
number=${BASH_REMATCH[1]:-}
for tool in orvel-song orvel-play; do
  said=$("$prefix/bin/$tool" --version) || fail "the installed $tool --version failed"
  [[ $said == "$tool $number" ]] || fail "$tool --version said '$said', expected '$tool $number'"
done
[[ -x $prefix/bin/lumbrevane ]] || fail "no player at bin/lumbrevane"
for doc in README.md LICENSE copyright; do
  [[ -s $prefix/share/doc/orvel/$doc ]] || fail "no share/doc/orvel/$doc"
done

# The example songs, compiled where they are installed.
declare -A images=([piece]=$build/generated/piece.bin [speech-demo]=$build/songs/speech-demo.bin)
for song in "${!images[@]}"; do
  score=$prefix/share/orvel/songs/$song.score
  if ! "$prefix/bin/orvel-song" compile "$score" -o "$work/$song.bin"; then
    fail "the installed orvel-song does not compile $score"
  elif ! cmp -s "$work/$song.bin" "${images[$song]}"; then
    fail "$score compiles to another image than the build's ${images[$song]}"
  fi
done

plugin=0
grep -q '^ORVEL_BUILD_PLUGIN:BOOL=ON' "$build/CMakeCache.txt" && plugin=1
vst3=orvel.vst3/Contents/$(uname -m)-linux/orvel.so
if ((plugin)); then
  found=$(LV2_PATH=$prefix/lib/lv2 lv2ls) || fail "lv2ls failed"
  grep -qx 'urn:orvel:instrument' <<<"$found" || fail "lv2ls finds no urn:orvel:instrument under lib/lv2 ($found)"
  [[ -f $prefix/lib/vst3/$vst3 ]] || fail "no VST3 module at lib/vst3/$vst3"
  [[ -f $prefix/lib/clap/orvel.clap ]] || fail "no CLAP module at lib/clap/orvel.clap"
fi

# The Debian package.
rm -f "$build"/orvel_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; echo "check-install: cpack failed" >&2; exit 1; }
debs=("$build"/orvel_*.deb)
[[ -f ${debs[0]} ]] || { echo "check-install: cpack made no orvel_*.deb in $build" >&2; exit 1; }
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(./usr/bin/orvel-render ./usr/bin/orvel-song ./usr/bin/orvel-play ./usr/bin/lumbrevane
  ./usr/share/doc/orvel/copyright ./usr/share/orvel/songs/piece.score ./usr/share/orvel/songs/piece.toml)
if ((plugin)); then
  expected+=(./usr/lib/lv2/orvel.lv2/manifest.ttl ./usr/lib/lv2/orvel.lv2/orvel_dsp.ttl
    ./usr/lib/lv2/orvel.lv2/orvel_dsp.so "./usr/lib/vst3/$vst3" ./usr/lib/clap/orvel.clap)
fi
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "$(basename "$deb") has no $path"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
! grep -q "^\./usr/lib/$multiarch/" <<<"$contents" || fail "$(basename "$deb") puts files into /usr/lib/$multiarch"
[[ $(dpkg-deb -f "$deb" Version) == "$number" ]] ||
  fail "the package's version is '$(dpkg-deb -f "$deb" Version)', the programs' '$number'"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed -e 's/ ([^)]*)//g' -e 's/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libsdl2-2.0-0 libsdl2-ttf-2.0-0 libtomlplusplus3; do
  grep -qxF "$library" <<<"$names" || fail "the package does not depend on $library: '$depends'"
done

[[ $status -eq 0 ]] && echo "check-install: the install and $(basename "$deb") put the programs, songs and plug-ins where users and hosts look"
exit $status
