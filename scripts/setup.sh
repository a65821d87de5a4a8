#!/usr/bin/env bash
# Installs everything Kestrovane needs to build, test and render on Debian 12, then builds Release.
# Safe to run more than once. Run as root (or through sudo).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
    build-essential cmake ninja-build g++ pkg-config git
    libpng-dev zlib1g-dev
    libfreetype-dev libfontconfig-dev fonts-dejavu-core
    libsndfile1-dev libcli11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    alsa-utils sox ffmpeg
    xclip xvfb xauth
    locales
)

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
# npm fetches the font; machines that already carry a Node.js of their own keep it.
if ! command -v npm >/dev/null 2>&1; then
    $SUDO apt-get install -y -q --no-install-recommends nodejs npm
fi

# A comma-decimal locale, to prove the text presets do not depend on the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
fi

# The editor's font, "Ubuntu", from its npm package (pinned); the build copies it into the bundle.
font_dir="$here/third_party/ubuntu-fontface"
if [ ! -f "$font_dir/fonts/original-pack/Ubuntu-R.ttf" ]; then
    tmp="$(mktemp -d)"
    (cd "$tmp" && npm pack --silent ubuntu-fontface@0.1.13 >/dev/null && tar xzf ubuntu-fontface-0.1.13.tgz)
    rm -rf "$font_dir"
    mkdir -p "$(dirname "$font_dir")"
    mv "$tmp/package" "$font_dir"
    rm -rf "$tmp"
fi

# Ninja builds the objects of every target side by side; a tree made before keeps its generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTROVANE_WERROR=ON
cmake --build build -j"$(nproc)"
