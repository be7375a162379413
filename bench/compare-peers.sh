#!/usr/bin/env bash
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
# folder). Each filter's time is the fastest of REPEAT runs (default 5) less the
# fastest run of the same inputs through a graph without the filter, so that
# reading and decoding the frames is not counted. Every filter is given frames
# in a pixel format it works on directly (nothing is converted on the way).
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
# (packed BGRA/RGBA or four planes), looped: 66 MB per input, twice the last-level
# cache, so the frames come from memory as a host's do.
for i in 1 2 3; do head -c $((px * 4 * 8)) /dev/urandom >"$tmp/in$i.raw"; done

frei0r_dir=""
for d in ${FREI0R_PATH//:/ } /usr/lib/frei0r-1 /usr/lib/x86_64-linux-gnu/frei0r-1; do
  [ -f "$d/bluescreen0r.so" ] && { frei0r_dir=$d; break; }
done

# Seconds for one ffmpeg run: $1 filter threads, $2 pixel format, $3 input
# count, $4 filter graph (inputs [0:v].., output [out]).
run_ffmpeg() {
  local t=$1 fmt=$2 n=$3 graph=$4 args=()
  for ((i = 1; i <= n; i++)); do
    args+=(-stream_loop -1 -f rawvideo -pix_fmt "$fmt" -s "${w}x${h}" -r 25 -i "$tmp/in$i.raw")
  done
  FREI0R_PATH=$frei0r_dir ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads "$t" "${args[@]}" \
    -filter_complex "$graph" -map '[out]' -frames:v "$frames" -f null - 2>&1 |
    sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p'
}

fastest() {  # fastest of $repeat runs of run_ffmpeg "$@"
  local best="" s
  for ((r = 0; r < repeat; r++)); do
    s=$(run_ffmpeg "$@")
    [ -n "$s" ] || { echo "x"; return; }
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$s; fi
  done
  echo "$best"
}

# The same inputs through a graph that only passes the first on.
reference_graph() {
  local n=$1 g="[0:v]null[out]"
  for ((i = 1; i < n; i++)); do g="$g;[$i:v]nullsink"; done
  echo "$g"
}

# ns per pixel of a filter: $1 threads, $2 format, $3 inputs, $4 graph.
declare -A ref_cache
peer_ns() {
  local key="$1/$2/$3"
  if [ -z "${ref_cache[$key]:-}" ]; then ref_cache[$key]=$(fastest "$1" "$2" "$3" "$(reference_graph "$3")"); fi
  local ref=${ref_cache[$key]} s
  s=$(fastest "$1" "$2" "$3" "$4")
  if [ "$s" = x ] || [ "$ref" = x ]; then echo "n/a"; return; fi
  awk -v s="$s" -v r="$ref" -v f="$frames" -v p="$px" 'BEGIN{v=(s-r)/f/p*1e9; if (v<0) v=0; printf "%.3f", v}'
}

# This pack's figures: median ns per pixel of the code-16 cases, from one run
# of vek_bench over the cases named below.
ours_cases=(
  "VekKeyLuma1/2in" "VekKeyChroma1/1in" "VekKeyChroma2/1in" "VekKeyDifferenc1/2in" "VekKeyXOR1/2in"
  "VekKeyInvColBur1/2in" "VekKeyLumaRGB1/3in" "VekKeyStamp1/3in"
)
filter="^code16/($(IFS='|'; echo "${ours_cases[*]}"))/1920x1080/32bit/cold/threads:"
"$bench" --benchmark_filter="$filter" --benchmark_min_time=0.3 >"$tmp/ours.txt" 2>&1
ours_ns() {  # $1 plug-in/inputs, $2 "1" or "all"
  local plugin=${1%/*} inputs=${1#*/} t=$2
  awk -v p="$plugin" -v n="${inputs%in}" -v t="$t" '
    $1 == "code16" && $2 == p && $3 == "-" && $4 == n && $5 == "1920x1080" && $6 == "32" && $8 == "cold" &&
    ((t == "1" && $7 == "1") || (t == "all" && $7 ~ /^all/)) && $0 !~ /busy/ { print $10; exit }' "$tmp/ours.txt"
}

# peer label | ffmpeg format | inputs | graph | our case | what ours does
peers=(
  "ffmpeg lumakey|yuva444p|1|[0:v]lumakey=threshold=0.5:tolerance=0.25:softness=0.3[out]|VekKeyLuma1/2in|luma key, two-image mix"
  "ffmpeg colorkey|bgra|1|[0:v]colorkey=color=0x0000FF:similarity=0.3:blend=0.1[out]|VekKeyChroma2/1in|distance to a key colour into alpha"
  "ffmpeg chromakey|yuva444p|1|[0:v]chromakey=color=0x00FF00:similarity=0.2:blend=0.1[out]|VekKeyChroma1/1in|colour dominance into alpha"
  "ffmpeg blend difference|gbrap|2|[0:v][1:v]blend=all_mode=difference[out]|VekKeyDifferenc1/2in|difference key and mix"
  "ffmpeg blend xor|gbrap|2|[0:v][1:v]blend=all_mode=xor[out]|VekKeyXOR1/2in|XOR key and mix"
  "ffmpeg blend burn|gbrap|2|[0:v][1:v]blend=all_mode=burn[out]|VekKeyInvColBur1/2in|inverse colour burn key and mix"
  "ffmpeg maskedmerge|gbrap|3|[0:v][1:v][2:v]maskedmerge[out]|VekKeyLumaRGB1/3in|per-channel key from a third image"
  "frei0r bluescreen0r|rgba|1|[0:v]frei0r=filter_name=bluescreen0r[out]|VekKeyChroma2/1in|distance to a key colour into alpha"
)

printf '\n%s, %s, %s cores, load average %s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" \
  "$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)" "$threads" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '1920x1080, 4 bytes per pixel, ns per pixel; peers: fastest of %s runs of %s frames less a pass-through run\n\n' "$repeat" "$frames"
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
echo
echo "frei0r difference: a two-input mixer, which ffmpeg's frei0r filter (one input) cannot load; not timed."
echo "x: the peer's time over ours (above 1: ours is faster)."
