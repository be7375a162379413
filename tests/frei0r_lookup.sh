# SPDX-License-Identifier: MIT
# Sourced by the install tests: do melt and ffmpeg find installed frei0r
# modules by themselves, with FREI0R_PATH unset?
#
#   frei0r_lookup PLUGIN...    every PLUGIN_mixer and PLUGIN_filter
#
# melt must list each mixer as a transition and each filter as a filter
# (it loads every module it finds to ask for its info); ffmpeg must run each
# filter on a frame. Run with the environment the hosts should see (HOME,
# LD_PRELOAD for a sanitizer build). Prints one line per host; returns 1 when
# a module is not found, 77 when melt or ffmpeg is not installed.
frei0r_lookup() {
  local missing=() p status=0 failed
  command -v melt >/dev/null || missing+=(melt)
  command -v ffmpeg >/dev/null || missing+=(ffmpeg)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: frei0r host lookup: ${missing[*]} not installed"
    return 77
  fi
  local transitions filters
  transitions=$(env -u FREI0R_PATH timeout 60 melt -query transitions 2>&1) || { echo "FAIL: melt -query transitions"; echo "$transitions" | tail -5; return 1; }
  filters=$(env -u FREI0R_PATH timeout 60 melt -query filters 2>&1) || { echo "FAIL: melt -query filters"; echo "$filters" | tail -5; return 1; }
  failed=0
  for p in "$@"; do
    grep -qx "  - frei0r.${p}_mixer" <<<"$transitions" || { echo "FAIL: melt does not find ${p}_mixer"; failed=1; }
    grep -qx "  - frei0r.${p}_filter" <<<"$filters" || { echo "FAIL: melt does not find ${p}_filter"; failed=1; }
  done
  [ $failed -eq 1 ] && status=1 || echo "PASS: melt finds the $# mixers and $# filters"
  local out
  failed=0
  for p in "$@"; do
    out=$(env -u FREI0R_PATH timeout 60 ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i color=c=gray:s=16x16 \
          -frames:v 1 -vf "frei0r=filter_name=${p}_filter" -f null - 2>&1) ||
      { echo "FAIL: ffmpeg does not run ${p}_filter: $(head -n1 <<<"$out")"; failed=1; }
  done
  [ $failed -eq 1 ] && status=1 || echo "PASS: ffmpeg runs the $# filters"
  return $status
}
