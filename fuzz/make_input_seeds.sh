#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the seed corpus of the ffhost input fuzz target: one small valid file
# of every still format ffhost reads, in the variants its decoders treat
# differently (colour types, bit depths, progressive, arithmetic-coded and
# restart-marked JPEG, animation). Needs ffmpeg, and cjpeg / jpegtran (Debian:
# libjpeg-turbo-progs) for the JPEG variants ffmpeg does not write.
#
#   fuzz/make_input_seeds.sh [OUTPUT_DIR]     (default: fuzz/input_corpus)
set -euo pipefail
out=${1:-$(dirname "$0")/input_corpus}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src="testsrc2=size=8x6:rate=5"
ff() { ffmpeg -v error -y -f lavfi -i "$src" -frames:v "$@"; }

for fmt in rgb24 rgba gray gray16be ya8 pal8 monob rgb48be rgba64be; do
  ff 1 -pix_fmt "$fmt" "$out/png-$fmt.png"
done
ff 3 -f apng -plays 0 "$out/png-animated.apng"
for fmt in yuvj420p yuvj422p yuvj444p gray; do
  ff 1 -pix_fmt "$fmt" -q:v 4 "$out/jpeg-$fmt.jpg"
done
ff 1 -pix_fmt rgb24 "$tmp/src.ppm"
cjpeg -progressive -quality 80 "$tmp/src.ppm" >"$out/jpeg-progressive.jpg"
cjpeg -grayscale -arithmetic "$tmp/src.ppm" >"$out/jpeg-arithmetic.jpg"
cjpeg -restart 1 -optimize "$tmp/src.ppm" >"$out/jpeg-restart.jpg"
jpegtran -copy all "$out/jpeg-yuvj444p.jpg" >"$out/jpeg-copied.jpg"
# Formats ffhost leaves to ffmpeg: the target checks they are passed on.
for ext in bmp tga tiff ppm pgm pam qoi; do ff 1 "$out/other.$ext"; done
ff 3 "$out/other-animated.gif"
ls -l "$out" | awk 'NR > 1 {n++; s += $5} END {print n " seeds, " s " bytes"}'
