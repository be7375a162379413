#!/usr/bin/env bash
# What `cmake --install` and CPack deliver: ffhost, the plug-ins in
# lib/freeframe and the public header, the frei0r modules with their editor
# descriptions where they are built, and an installed ffhost that finds the
# installed plug-ins by itself.
#
#   install_test.sh BUILD_DIR PLUGIN...
set -uo pipefail
build=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
[ -x "$work/prefix/bin/ffhost" ] || fail "no bin/ffhost"
[ -f "$work/prefix/include/vek_freeframe.h" ] || fail "no include/vek_freeframe.h"
for p in "$@"; do
  [ -f "$work/prefix/lib/freeframe/$p.so" ] || fail "no lib/freeframe/$p.so"
done

# With the frei0r modules come their descriptions for the editors.
if [ -d "$work/prefix/lib/frei0r-1" ]; then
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

# The .deb carries the same files under /usr.
if command -v dpkg-deb >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  deb=$(ls "$work"/deb/*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || fail "cpack made no .deb"
  contents=$(dpkg-deb -c "$deb")
  grep -q '\./usr/bin/ffhost$' <<<"$contents" || fail ".deb has no /usr/bin/ffhost"
  grep -q '\./usr/include/vek_freeframe.h$' <<<"$contents" || fail ".deb has no header"
  grep -q '\./usr/share/ffhost/presets/green-screen.preset$' <<<"$contents" || fail ".deb has no presets"
  for p in "$@"; do
    grep -q "\./usr/lib/freeframe/$p.so$" <<<"$contents" || fail ".deb has no /usr/lib/freeframe/$p.so"
  done
  echo "PASS: installed and packaged ($(basename "$deb"))"
else
  echo "PASS: installed (dpkg-deb not found: the .deb was not built)"
fi
