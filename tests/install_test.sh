#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What `cmake --install` delivers: ffhost and its manual page, the plug-ins in
# lib/freeframe, the frei0r modules flat in lib/frei0r-1 with their editor
# descriptions, and the public header; and an installed ffhost that finds the
# installed plug-ins by itself.
#
#   install_test.sh BUILD_DIR FREI0R(0|1) MAN(0|1) PLUGIN...
set -uo pipefail
build=$1 frei0r=$2 man=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# No per-user plug-ins of the tester's in the listing.
export HOME=$work/home

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
[ -x "$work/prefix/bin/ffhost" ] || fail "no bin/ffhost"
[ -f "$work/prefix/include/vek_freeframe.h" ] || fail "no include/vek_freeframe.h"
for p in "$@"; do
  [ -f "$work/prefix/lib/freeframe/$p.so" ] || fail "no lib/freeframe/$p.so"
done
if [ "$frei0r" = 1 ]; then
  for p in "$@"; do
    for kind in mixer filter; do
      [ -f "$work/prefix/lib/frei0r-1/${p}_$kind.so" ] || fail "no lib/frei0r-1/${p}_$kind.so"
    done
  done
  [ "$(find "$work/prefix/lib/frei0r-1" -mindepth 1 | wc -l)" -eq $((2 * $#)) ] || fail "lib/frei0r-1 is not flat"
fi
if [ "$man" = 1 ]; then
  page=$work/prefix/share/man/man1/ffhost.1
  [ -f "$page" ] || fail "no share/man/man1/ffhost.1"
  # Made from the program's own --help and --version.
  grep -q '^\.TH FFHOST "1" .* "ffhost [0-9.]*"' "$page" || fail "ffhost.1 has no title line: $(head -n5 "$page")"
  text=$(sed 's/\\f[BIRP]//g; s/\\-/-/g' "$page")
  for option in "-i FILE" "-o FILE" "-p NAME=VALUE" "--depth" "--call" "--frames N" "-y" "FFHOST_PLUGIN_PATH"; do
    grep -q -- "$option" <<<"$text" || fail "ffhost.1 does not mention $option"
  done
  grep -qi '^\.SS "Exit codes:"' "$page" || fail "ffhost.1 has no exit codes"
fi

# With the frei0r modules come their descriptions for the editors.
if [ "$frei0r" = 1 ]; then
  for p in "$@"; do
    for f in "lib/frei0r-1/${p}_filter.so" "lib/frei0r-1/${p}_mixer.so" \
             "share/kdenlive/effects/frei0r_${p}_filter.xml" "share/kdenlive/transitions/frei0r_${p}_mixer.xml" \
             "share/mlt-7/frei0r/filter_frei0r.${p}_filter.yml" "share/mlt-7/frei0r/transition_frei0r.${p}_mixer.yml" \
             "share/shotcut/qml/filters/$p/meta.qml" "share/shotcut/qml/filters/$p/ui.qml"; do
      [ -f "$work/prefix/$f" ] || fail "no $f"
    done
  done
fi

# The installed ffhost lists exactly the installed plug-ins, from there.
listing=$(env -u FFHOST_PLUGIN_PATH "$work/prefix/bin/ffhost" list 2>"$work/list.err") || fail "ffhost list"
for p in "$@"; do
  grep -q "^$p.so " <<<"$listing" || fail "installed ffhost does not list $p"
done
[ "$(wc -l <<<"$listing")" -eq $# ] || fail "installed ffhost lists $(wc -l <<<"$listing") plug-ins, not $#"
grep -q "in $(cd "$work/prefix/lib/freeframe" && pwd -P)" "$work/list.err" || fail "not listed from the installed folder: $(cat "$work/list.err")"
# The whole text first: ffhost reports a write to a closed pipe (grep -q stops reading at its match) as an error.
help=$("$work/prefix/bin/ffhost" --help) || fail "ffhost --help"
grep -q -- "--depth 24|32" <<<"$help" || fail "ffhost --help"

# The presets, found by the installed ffhost beside itself.
for f in green-screen blue-screen luma-key-on-white; do
  [ -f "$work/prefix/share/ffhost/presets/$f.preset" ] || fail "no share/ffhost/presets/$f.preset"
done
presets=$(env -u FFHOST_PRESET_PATH "$work/prefix/bin/ffhost" run --preset no-such-preset -i in.png -o out.png 2>&1)
grep -q "there are blue-screen, green-screen, luma-key-on-white" <<<"$presets" || fail "installed presets: $presets"

echo "PASS: installed into a prefix$([ "$man" = 1 ] && echo ", with ffhost(1)")"
