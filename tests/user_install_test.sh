#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The per-user install (tools/install-user.sh) into a scratch home: every file
# lands where ffhost and the frei0r hosts look, the installed ffhost finds the
# plug-ins by itself, melt and ffmpeg find the modules without FREI0R_PATH,
# and --uninstall removes what was installed and nothing else. Exits 77 when
# all but the frei0r host check passed and melt or ffmpeg is not installed.
#
#   user_install_test.sh SOURCE_DIR BUILD_DIR FREI0R(0|1) MAN(0|1) PRELOAD PLUGIN...
#   (PRELOAD: the sanitizer runtimes the host programs need for a sanitizer build's modules, or "")
set -uo pipefail
source_dir=$1 build=$2 frei0r=$3 man=$4 preload=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
count() { find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l; }

export HOME=$work/home
mkdir -p "$HOME/.local/lib/freeframe"
# Someone else's plug-in, already there: it must survive the uninstall.
echo foreign >"$HOME/.local/lib/freeframe/Other.so"

bash "$source_dir/tools/install-user.sh" "$build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install-user.sh"; }
[ -x "$HOME/.local/bin/ffhost" ] || fail "no ~/.local/bin/ffhost"
[ -f "$HOME/.local/include/vek_freeframe.h" ] || fail "no ~/.local/include/vek_freeframe.h"
if [ "$man" = 1 ]; then
  [ -f "$HOME/.local/share/man/man1/ffhost.1" ] || fail "no ~/.local/share/man/man1/ffhost.1"
fi
for p in "$@"; do
  [ -f "$HOME/.local/lib/freeframe/$p.so" ] || fail "no ~/.local/lib/freeframe/$p.so"
done
[ "$(count "$HOME/.local/lib/freeframe")" -eq $(($# + 1)) ] || fail "other files in ~/.local/lib/freeframe: $(ls "$HOME/.local/lib/freeframe")"
if [ "$frei0r" = 1 ]; then
  for p in "$@"; do
    for kind in mixer filter; do
      [ -f "$HOME/.frei0r-1/lib/${p}_$kind.so" ] || fail "no ~/.frei0r-1/lib/${p}_$kind.so"
    done
  done
  # Flat: hosts do not look in subfolders.
  [ "$(find "$HOME/.frei0r-1/lib" -mindepth 1 | wc -l)" -eq $((2 * $#)) ] ||
    fail "other entries in ~/.frei0r-1/lib: $(find "$HOME/.frei0r-1/lib" -mindepth 1)"
fi
grep -q "FreeFrame plug-ins in $HOME/.local/lib/freeframe" "$work/install.log" || fail "install-user.sh says: $(cat "$work/install.log")"

# The installed ffhost lists the installed plug-ins by itself.
listing=$(env -u FFHOST_PLUGIN_PATH "$HOME/.local/bin/ffhost" list 2>"$work/list.err") || fail "ffhost list: $(cat "$work/list.err")"
for p in "$@"; do
  grep -q "^$p.so " <<<"$listing" || fail "the installed ffhost does not list $p"
done
[ "$(wc -l <<<"$listing")" -eq $# ] || fail "the installed ffhost lists $(wc -l <<<"$listing") plug-ins, not $#"
grep -q "$# plug-ins in $(cd "$HOME/.local/lib/freeframe" && pwd -P)" "$work/list.err" || fail "ffhost list: $(cat "$work/list.err")"

host_status=0
if [ "$frei0r" = 1 ]; then
  source "$source_dir/tests/frei0r_lookup.sh"
  if [ -n "$preload" ]; then
    LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 frei0r_lookup "$@"
  else
    frei0r_lookup "$@"
  fi
  host_status=$?
  [ $host_status -eq 1 ] && fail "the frei0r hosts do not find the per-user modules"
fi

bash "$source_dir/tools/install-user.sh" --uninstall >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "--uninstall"; }
left=$(cd "$HOME" && find . -type f | sort)
[ "$left" = "./.local/lib/freeframe/Other.so" ] || fail "after --uninstall: $left"

echo "PASS: installed for a user in a scratch home, found there by ffhost$([ "$frei0r" = 1 ] && echo " and the frei0r hosts above"), uninstalled"
exit $host_status
