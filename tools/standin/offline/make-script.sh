#!/usr/bin/env bash
# Writes the stand-in's script for offline runs into a folder: echoed replies, two connectors (Mail
# and Calendar) with a tool each, a picture for every image model and a short clip for every video.
# The picture and the clip are made here with ffmpeg. Prints the script's path.
# Usage: make-script.sh <folder>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
mkdir -p "$out"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "mandelbrot=size=768x512" -frames:v 1 "$out/picture.png"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=24:duration=4" \
    -c:v libx264 -pix_fmt yuv420p -movflags +faststart "$out/clip.mp4"
# The picture goes in as a data address, read from a file: it is too long for an argument.
{ printf 'data:image/png;base64,'; base64 -w 0 "$out/picture.png"; } >"$out/picture.txt"
jq --arg clip "$out/clip.mp4" --rawfile picture "$out/picture.txt" \
    'walk(if . == "@CLIP@" then $clip elif . == "@PICTURE@" then $picture else . end)' \
    "$here/script.json" >"$out/script.json"
rm -f "$out/picture.txt"
echo "$out/script.json"
