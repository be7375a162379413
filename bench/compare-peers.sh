#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times ffmpeg's key and blend filters, and the frei0r effects that ffmpeg can
# load, on the same kind of 1920x1080 noise frames as vek_bench, on one thread
# and on all threads, and prints them beside this pack's nearest plug-ins as
# vek_bench measures them (code 16, 1080p 32-bit, cold frames).
#
#   bench/compare-peers.sh [BUILD_DIR] [FRAMES]
#
# BUILD_DIR is a Release build with vek_bench (default: build); FRAMES per
# ffmpeg run (default 300). Needs ffmpeg; the frei0r rows need Debian's
# frei0r-plugins package (FREI0R_PATH, or /usr/lib/frei0r-1 and the multiarch
# folder). Each filter's time is the least of REPEAT runs (default 5) less the
# least of the same inputs through a graph without the filter, so that reading
# the frames is not counted (see peer_ns for which time). Every filter is given
# frames in a pixel format it works on directly (nothing is converted on the
# way).
set -euo pipefail

build=${1:-build}
frames=${2:-300}
repeat=${REPEAT:-5}
threads=$(nproc)
w=1920
h=1080
px=$((w * h))

command -v ffmpeg >/dev/null || { echo "compare-peers: ffmpeg is not installed" >&2; exit 1; }
bench="$build/bench/vek_bench"
[ -x "$bench" ] || { echo "compare-peers: no $bench (build the vek_bench target)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Eight frames of noise per input, 4 bytes a pixel in every format used here
# (packed BGRA/RGBA or four planes), in one file read in a loop: 66 MB per
# input, twice the last-level cache, so the frames come from memory as a
# host's do. A filter of n inputs takes frames 0, n, 2n, .. of the file as its
# first input, 1, n + 1, .. as its second and so on: one input file keeps
# ffmpeg from reading inputs on threads of their own beside the filter, which
# would hide part of the filter's time.
for n in 1 2 3; do head -c $((px * 4 * 8 * n)) /dev/urandom >"$tmp/in$n.raw"; done

frei0r_dir=""
for d in ${FREI0R_PATH:+${FREI0R_PATH//:/ }} /usr/lib/frei0r-1 /usr/lib/x86_64-linux-gnu/frei0r-1; do
  [ -f "$d/bluescreen0r.so" ] && { frei0r_dir=$d; break; }
done

# The graph that splits input 0 into $1 inputs [i0] .. [i<n-1>], frame by frame.
split_inputs() {
  local n=$1 g
  if [ "$n" -eq 1 ]; then echo "[0:v]null[i0]"; return; fi
  g="[0:v]split=$n"
  for ((i = 0; i < n; i++)); do g="$g[s$i]"; done
  for ((i = 0; i < n; i++)); do g="$g;[s$i]select='eq(mod(n\\,$n)\\,$i)'[i$i]"; done
  echo "$g"
}

# One ffmpeg run: $1 filter threads, $2 pixel format, $3 input count, $4
# filter graph over [i0].. with output [out]. Prints user, system and real
# seconds.
run_ffmpeg() {
  local t=$1 fmt=$2 n=$3 graph=$4
  FREI0R_PATH=$frei0r_dir ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads "$t" \
    -filter_complex_threads "$t" -stream_loop -1 -f rawvideo -pix_fmt "$fmt" -s "${w}x${h}" -r 25 -i "$tmp/in$n.raw" \
    -filter_complex "$(split_inputs "$n");$graph" -map '[out]' -frames:v "$frames" -f null - 2>&1 |
    sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s rtime=\([0-9.]*\)s.*/\1 \2 \3/p'
}

# The least of each of the three times over $repeat runs of run_ffmpeg "$@",
# and the least real time less system time ("x" when a run failed).
fastest() {
  local out="" r line
  for ((r = 0; r < repeat; r++)); do
    line=$(run_ffmpeg "$@")
    [ -n "$line" ] || { echo "x"; return; }
    out="$out$line"$'\n'
  done
  printf '%s' "$out" | awk 'NR == 1 || $1 < u { u = $1 } NR == 1 || $2 < s { s = $2 } NR == 1 || $3 < r { r = $3 }
    NR == 1 || $3 - $2 < w { w = $3 - $2 } END { print u, s, r, w }'
}

# The same inputs through a graph that only passes the first on.
reference_graph() {
  local n=$1 g="[i0]null[out]"
  for ((i = 1; i < n; i++)); do g="$g;[i$i]nullsink"; done
  echo "$g"
}

# ns per pixel of a filter over its reference run: $1 threads, $2 format, $3
# inputs, $4 graph. On one thread, the user time the filter adds (its own
# arithmetic, not what the kernel spends on ffmpeg's new frames); on more,
# the real time it adds less the system time it adds (a lower bound, since
# ffmpeg's new frames and the reading of the input overlap the filter's
# threads).
declare -A ref_cache
peer_ns() {
  local key="$1/$2/$3"
  if [ -z "${ref_cache[$key]:-}" ]; then ref_cache[$key]=$(fastest "$1" "$2" "$3" "$(reference_graph "$3")"); fi
  local ref=${ref_cache[$key]} s
  s=$(fastest "$1" "$2" "$3" "$4")
  if [ "$s" = x ] || [ "$ref" = x ]; then echo "n/a"; return; fi
  awk -v s="$s" -v r="$ref" -v t="$1" -v f="$frames" -v p="$px" 'BEGIN {
    split(s, a, " "); split(r, b, " ")
    v = t == 1 ? a[1] - b[1] : a[4] - b[4]
    v = v / f / p * 1e9; if (v < 0) v = 0; printf "%.3f", v }'
}

# This pack's figures: median ns per pixel of the code-16 cases, from one run
# of vek_bench over the cases named below.
ours_cases=(
  "VekKeyLuma1/2in" "VekKeyChroma1/1in" "VekKeyChroma2/1in" "VekKeyDifferenc1/2in" "VekKeyXOR1/2in"
  "VekKeyInvColBur1/2in" "VekKeyLumaRGB1/3in" "VekKeyStamp1/3in"
)
# The chain of ffhost's green-screen run (bench/cases.cpp): key, despill,
# choke 1 and feather 2 pixels, over a background.
chain_case="key-despill-choke1-feather2-over"
filter="^(code16/($(IFS='|'; echo "${ours_cases[*]}"))/1920x1080/32bit/cold/threads:|chain/$chain_case/1920x1080/32bit/cold/threads:1)"
"$bench" --benchmark_filter="$filter" --benchmark_min_time=0.3 >"$tmp/ours.txt" 2>&1
ours_ns() {  # $1 plug-in/inputs, $2 "1" or "all"
  local plugin=${1%/*} inputs=${1#*/} t=$2
  awk -v p="$plugin" -v n="${inputs%in}" -v t="$t" '
    $1 == "code16" && $2 == p && $3 == "-" && $4 == n && $5 == "1920x1080" && $6 == "32" && $8 == "cold" &&
    ((t == "1" && $7 == "1") || (t == "all" && $7 ~ /^all/)) && $0 !~ /busy/ { print $10; exit }' "$tmp/ours.txt"
}

# peer label | ffmpeg format | inputs | graph | our case | what ours does
peers=(
  "ffmpeg lumakey|yuva444p|1|[i0]lumakey=threshold=0.5:tolerance=0.25:softness=0.3[out]|VekKeyLuma1/2in|luma key, two-image mix"
  "ffmpeg colorkey|bgra|1|[i0]colorkey=color=0x0000FF:similarity=0.3:blend=0.1[out]|VekKeyChroma2/1in|distance to a key colour into alpha"
  "ffmpeg chromakey|yuva444p|1|[i0]chromakey=color=0x00FF00:similarity=0.2:blend=0.1[out]|VekKeyChroma1/1in|colour dominance into alpha"
  "ffmpeg blend difference|gbrap|2|[i0][i1]blend=all_mode=difference[out]|VekKeyDifferenc1/2in|difference key and mix"
  "ffmpeg blend xor|gbrap|2|[i0][i1]blend=all_mode=xor[out]|VekKeyXOR1/2in|XOR key and mix"
  "ffmpeg blend burn|gbrap|2|[i0][i1]blend=all_mode=burn[out]|VekKeyInvColBur1/2in|inverse colour burn key and mix"
  "ffmpeg maskedmerge|gbrap|3|[i0][i1][i2]maskedmerge[out]|VekKeyLumaRGB1/3in|per-channel key from a third image"
  "frei0r bluescreen0r|rgba|1|[i0]frei0r=filter_name=bluescreen0r[out]|VekKeyChroma2/1in|distance to a key colour into alpha"
)

printf '\n%s, %s, %s cores, load average %s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" \
  "$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)" "$threads" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '1920x1080, 4 bytes per pixel, ns per pixel; peers: least of %s runs of %s frames less a pass-through run\n' "$repeat" "$frames"
printf '(1 thread: user time; all threads: real time less system time); ours: vek_bench medians, cold frames\n\n'
printf '%-24s %9s %9s   %-18s %9s %9s %8s %8s\n' "peer" "1 thread" "all" "ours (code 16)" "1 thread" "all" "x 1 thr" "x all"
for entry in "${peers[@]}"; do
  IFS='|' read -r label fmt n graph ours what <<<"$entry"
  if [[ $label == frei0r* ]] && [ -z "$frei0r_dir" ]; then
    printf '%-24s %s\n' "$label" "skipped: frei0r-plugins is not installed"
    continue
  fi
  one=$(peer_ns 1 "$fmt" "$n" "$graph")
  # frei0r effects run on ffmpeg's calling thread only.
  if [[ $label == frei0r* ]]; then all=$one; else all=$(peer_ns "$threads" "$fmt" "$n" "$graph"); fi
  o1=$(ours_ns "$ours" 1)
  oa=$(ours_ns "$ours" all)
  [ -n "$oa" ] || oa=$o1  # effects that run on the calling thread only
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a+0 > 0 && b+0 > 0) printf "%.1fx", a/b; else print "-" }'; }
  printf '%-24s %9s %9s   %-18s %9s %9s %8s %8s\n' "$label" "$one" "$all" "$ours" "${o1:--}" "${oa:--}" \
    "$(ratio "$one" "$o1")" "$(ratio "$all" "$oa")"
done

# The whole chain on one thread, against ffmpeg's filters for the same
# stages: colorkey, despill, the alpha's erosion and blur (alphaextract,
# erosion, gblur, alphamerge) and overlay, all on packed BGRA (overlay in RGB).
chain_graph="[i0]colorkey=color=0x00FF00:similarity=0.3:blend=0.1,despill=type=green,split[c][d];"
chain_graph+="[c]alphaextract,erosion,gblur=sigma=2[m];[d][m]alphamerge[f];[i1][f]overlay=format=auto[out]"
peer_chain=$(peer_ns 1 bgra 2 "$chain_graph")
ours_chain=$(awk -v c="$chain_case" '$1 == "chain" && $2 == c && $8 == "cold" { print $10; exit }' "$tmp/ours.txt")
echo
printf '%-52s %9s\n' "key, despill, choke 1, feather 2, over (1 thread)" "ns/px"
printf '%-52s %9s\n' "ffmpeg colorkey, despill, erosion + gblur, overlay" "$peer_chain"
if [ -n "$ours_chain" ]; then
  printf '%-52s %9s\n' "ours: VekKeyChroma3 > VekDespill1 > VekMatte1 > VekOver1" "$ours_chain"
  awk -v a="$peer_chain" -v b="$ours_chain" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "x: %.1fx (target: at least 8x, ours at most 3 ns per pixel)\n", a / b }'
else
  echo "ours: not measured (vek_bench's chain case needs VekDespill1, VekMatte1 and VekOver1 built)"
fi

echo
echo "frei0r difference: a two-input mixer, which ffmpeg's frei0r filter (one input) cannot load; not timed."
echo "x: the peer's time over ours (above 1: ours is faster)."
