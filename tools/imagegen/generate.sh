#!/bin/sh
# Rebuilds the editor images in resources/img/ (and, with an argument, a preview of the editor).
#   tools/imagegen/generate.sh [PREVIEW.png]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -o "$work/imagegen" "$here/imagegen.cpp" \
    $(pkg-config --cflags --libs cairo freetype2)
cd "$repo"
if [ $# -gt 0 ]; then
    "$work/imagegen" --mockup "$1"
else
    "$work/imagegen"
fi
