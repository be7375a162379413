#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A real FreeFrame host: loads one plug-in into Pure Data with GEM's
# [pix_freeframe], headless under Xvfb, feeds it one frame of known pixels
# and checks that Pd survives and that the pixels coming back are the
# plug-in's result on that frame, as gem_expect computes it through the host
# wrapper. Skips (exit 77) only when Pd, GEM or Xvfb are not installed.
#
#   gem_host_test.sh GEM_EXPECT PLUGIN_DIR PLUGIN_NAME
set -uo pipefail
expect_tool=$1 plugin_dir=$2 name=$3
plugin="$plugin_dir/$name.so"

skip() { echo "SKIPPED: $*"; exit 77; }
command -v pd >/dev/null || skip "Pure Data (pd) is not installed (Debian: puredata-core)"
command -v Xvfb >/dev/null || skip "Xvfb is not installed (Debian: xvfb)"
gem_found=
for d in /usr/lib/pd/extra/Gem /usr/local/lib/pd/extra/Gem /usr/lib/pd-externals/Gem; do
  [ -e "$d/Gem.pd_linux" ] && gem_found=$d
done
[ -n "$gem_found" ] || skip "GEM is not installed (Debian: gem)"
[ -e "$plugin" ] || { echo "FAIL: $plugin not built"; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and tells its number.
Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# 8 x 4 pixels of known bytes (r, g, b, a in Pd's order), seeded by the name.
w=8 h=4
seed=$(printf '%s' "$name" | cksum | cut -d' ' -f1)
bytes=$(awk -v n=$((w * h * 4)) -v s="$seed" 'BEGIN { srand(s % 100000); for (i = 0; i < n; i++) printf "%d ", int(rand() * 256) }')
# pix_set takes floats 0..1 and truncates v * 255; (v + 0.5) / 255 lands safely on v.
floats=$(for v in $bytes; do awk -v v="$v" 'BEGIN { printf "%.6f ", (v + 0.5) / 255 }'; done)
setting=$("$expect_tool" setting "$plugin") || exit 1

{
  echo "#N canvas 0 0 600 400 10;"
  echo "#X obj 10 10 loadbang;"                      # 0
  echo "#X msg 10 40 create \\, 1;"                  # 1
  echo "#X obj 10 70 gemwin;"                        # 2
  echo "#X obj 200 10 gemhead;"                      # 3
  echo "#X obj 200 40 pix_set $w $h;"                # 4
  echo "#X obj 200 70 pix_freeframe $name;"          # 5
  echo "#X obj 200 100 pix_dump;"                    # 6
  echo "#X obj 200 130 print RESULT;"                # 7
  echo "#X obj 10 100 delay 200;"                    # 8
  echo "#X msg 300 10 ${floats% };"                  # 9
  echo "#X obj 10 130 delay 200;"                    # 10
  echo "#X msg 100 160 bytemode 1 \\, bang;"         # 11
  echo "#X obj 10 190 delay 200;"                    # 12
  echo "#X msg 10 220 \\; pd quit;"                  # 13
  echo "#X msg 400 40 ${setting:-bang};"             # 14
  echo "#X connect 0 0 1 0;"
  echo "#X connect 1 0 2 0;"
  echo "#X connect 0 0 8 0;"
  echo "#X connect 3 0 4 0;"
  echo "#X connect 4 0 5 0;"
  echo "#X connect 5 0 6 0;"
  echo "#X connect 6 1 7 0;"
  echo "#X connect 8 0 9 0;"
  echo "#X connect 9 0 4 1;"
  echo "#X connect 8 0 10 0;"
  echo "#X connect 10 0 11 0;"
  echo "#X connect 11 0 6 0;"
  echo "#X connect 10 0 12 0;"
  echo "#X connect 12 0 13 0;"
  [ -n "$setting" ] && echo "#X connect 0 0 14 0;" && echo "#X connect 14 0 5 0;"
} >"$work/test.pd"

timeout 60 pd -nogui -nosound -nomidi -noprefs -path "$plugin_dir" -lib Gem -open "$work/test.pd" >"$work/pd.log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "FAIL: Pd ended with status $status with $name loaded"
  tail -n 30 "$work/pd.log"
  exit 1
fi
got=$(sed -n 's/^RESULT: //p' "$work/pd.log" | tail -n1)
if [ -z "$got" ]; then
  echo "FAIL: no pixels came back from [pix_freeframe $name]"
  tail -n 30 "$work/pd.log"
  exit 1
fi
params=()
[ -n "$setting" ] && params=("${setting// /=}")
want=$(echo "$bytes" | "$expect_tool" frame "$plugin" $w $h "${params[@]}") || exit 1
if [ "$got" != "$want" ]; then
  echo "FAIL: [pix_freeframe $name] ${setting:+with \"$setting\" }gave"
  echo "  $got"
  echo "expected"
  echo "  $want"
  echo "from"
  echo "  $bytes"
  exit 1
fi
echo "PASS: $name in Pd/GEM: Pd survived, ${setting:+\"$setting\", }$((w * h)) pixels as expected"
