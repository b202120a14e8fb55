#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|windows|web ...]
set -euo pipefail

packages=(cmake ninja-build g++ libcli11-dev libtomlplusplus-dev libsdl2-dev libsdl2-ttf-dev fonts-liberation dpf-source)
for group in "$@"; do
  case "$group" in
    build) packages+=(pkg-config libcairo2-dev libfontconfig-dev libebur128-dev libsndfile1-dev
      libx11-dev libxext-dev libxrandr-dev libxcursor-dev libgl-dev libxtst-dev) ;;
    test) packages+=(libgtest-dev libbenchmark-dev libebur128-dev pkg-config xvfb xauth xdotool imagemagick
      liblilv-dev lilv-utils libxml2-utils clang-14 libclang-rt-14-dev dpkg-dev file
      ardour sox ffmpeg libgl1-mesa-dri libglx-mesa0) ;;
    windows) packages+=(g++-mingw-w64-x86-64 wine wine64) ;;
    # The web page's build (emscripten and its Node) and its headless checks.
    web) packages+=(emscripten nodejs chromium) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
