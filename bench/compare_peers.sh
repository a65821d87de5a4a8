#!/usr/bin/env bash
# Renders the same minute of stereo 44.1 kHz audio with kestrovane and with the peers a user
# would pick for 4x-oversampled saturation, alternately, each single-threaded, and prints each
# one's CPU time per frame and the ratios. Target: kestrovane at most half of sox's CPU time.
#
# usage: bench/compare_peers.sh [BUILD_DIR] [ROUNDS]   (defaults: build, 3)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-3}"
kestrovane="$build/kestrovane"
for tool in sox ffmpeg; do
    command -v "$tool" >/dev/null || { echo "compare_peers: $tool is not installed" >&2; exit 1; }
done
[ -x "$kestrovane" ] || { echo "compare_peers: $kestrovane is not built" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
in="$work/minute.wav"
frames=$((60 * 44100))
# Programme material: two detuned tones over pink noise, different per channel, 32-bit float.
sox -q -n -r 44100 -c 2 -e floating-point -b 32 "$in" \
    synth 60 sine 110 sine 163 pinknoise remix 1v0.6,3v0.3 2v0.6,3v0.3 vol 0.5

# CPU seconds (user + system) of one command.
cpu_seconds() {
    local TIMEFORMAT='%U %S' t
    t="$( { time "$@" >/dev/null 2>&1; } 2>&1 )"
    awk -v t="$t" 'BEGIN { split(t, p, " "); printf "%.6f", p[1] + p[2] }'
}

declare -A best
names=(kestrovane sox ffmpeg)
for ((r = 1; r <= rounds; ++r)); do
    for name in "${names[@]}"; do
        case "$name" in
        kestrovane) t="$(cpu_seconds "$kestrovane" process "$in" "$work/k.wav" --saturation 50 --mode 0)" ;;
        sox) t="$(cpu_seconds sox --single-threaded "$in" "$work/s.wav" rate 176400 overdrive 10 rate 44100)" ;;
        ffmpeg) t="$(cpu_seconds ffmpeg -nostdin -y -hide_banner -loglevel error -filter_threads 1 \
            -i "$in" -af asoftclip=type=tanh:oversample=4 "$work/f.wav")" ;;
        esac
        if [ -z "${best[$name]:-}" ] || awk -v a="$t" -v b="${best[$name]}" 'BEGIN { exit !(a < b) }'; then
            best[$name]="$t"
        fi
    done
done

echo "stereo 44.1 kHz, $frames frames, best CPU time of $rounds alternating rounds"
for name in "${names[@]}"; do
    awk -v n="$name" -v t="${best[$name]}" -v f="$frames" \
        'BEGIN { printf "  %-11s %8.3f s CPU  %8.1f ns per frame\n", n, t, t * 1e9 / f }'
done
awk -v k="${best[kestrovane]}" -v s="${best[sox]}" -v f="${best[ffmpeg]}" 'BEGIN {
    printf "  kestrovane / sox    %.3f  (target: at most 0.5)\n", k / s
    printf "  kestrovane / ffmpeg %.3f\n", k / f
}'
