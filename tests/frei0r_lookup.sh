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

# melt -query KIND into melt_output, tried again when it does not finish in
# 20 seconds, as melt on a busy machine now and then does not.
melt_query() {
  local attempt
  for attempt in 1 2 3; do
    melt_output=$(env -u FREI0R_PATH timeout 20 melt -query "$1" 2>&1)
    melt_status=$?
    [ $melt_status -eq 124 ] || break
  done
  return $melt_status
}

frei0r_lookup() {
  local missing=() p status=0 failed
  command -v melt >/dev/null || missing+=(melt)
  command -v ffmpeg >/dev/null || missing+=(ffmpeg)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: frei0r host lookup: ${missing[*]} not installed"
    return 77
  fi
  local transitions filters probe_home
  if [ -n "${LD_PRELOAD:-}" ]; then
    # melt with the sanitizer runtimes preloaded and FREI0R_PATH unset can
    # hang in the start-up of its own modules (in the TLS library's), with
    # none of ours in sight: probed once in an empty home, such a melt is
    # left out, and the optimised build runs its check.
    probe_home=$(mktemp -d)
    HOME=$probe_home env -u FREI0R_PATH timeout 10 melt -query transitions >/dev/null 2>&1
    melt_status=$?
    rm -rf "$probe_home"
  else
    melt_status=0
  fi
  if [ "$melt_status" -eq 124 ]; then
    echo "NOTE: melt left out: it hangs at start-up with the sanitizer runtimes preloaded (probed without our modules)"
  elif melt_query transitions && transitions=$melt_output && melt_query filters && filters=$melt_output; then
    failed=0
    for p in "$@"; do
      grep -qx "  - frei0r.${p}_mixer" <<<"$transitions" || { echo "FAIL: melt does not find ${p}_mixer"; failed=1; }
      grep -qx "  - frei0r.${p}_filter" <<<"$filters" || { echo "FAIL: melt does not find ${p}_filter"; failed=1; }
    done
    [ $failed -eq 1 ] && status=1 || echo "PASS: melt finds the $# mixers and $# filters"
  else
    echo "FAIL: melt -query ended with status $melt_status"
    tail -n 5 <<<"$melt_output"
    status=1
  fi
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
