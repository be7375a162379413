#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shotcut lists the pack's filters: it is started under Xvfb with a data
# folder like the installed one (Shotcut reads share/shotcut beside its own
# program, so a copy of the program runs from a folder of links to its data,
# the descriptions added), and must report each described filter as added.
#
#   shotcut_test.sh FREI0R_DIR DESCRIPTIONS_DIR WORK_DIR PLUGIN...
#
# Exit status 77 (skipped) where Shotcut or xvfb-run is not installed.
set -uo pipefail
frei0r=$(readlink -f "$1") descriptions=$(readlink -f "$2") work=$3; shift 3
shotcut=$(command -v shotcut) || { echo "Shotcut is not installed: skipped"; exit 77; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed: skipped"; exit 77; }
system_share=$(cd "$(dirname "$(readlink -f "$shotcut")")/../share/shotcut" && pwd) ||
  { echo "Shotcut's data folder is missing: skipped"; exit 77; }

rm -rf "$work" && mkdir -p "$work/bin" "$work/share/shotcut/qml/filters" "$work/home"
cp "$(readlink -f "$shotcut")" "$work/bin/shotcut"
link_all() {  # link_all FROM TO EXCEPT: every entry of FROM but EXCEPT linked into TO
  for e in "$1"/*; do [ "$(basename "$e")" = "$3" ] || ln -s "$e" "$2/"; done
}
link_all "$system_share" "$work/share/shotcut" qml
link_all "$system_share/qml" "$work/share/shotcut/qml" filters
link_all "$system_share/qml/filters" "$work/share/shotcut/qml/filters" ""
for p in "$@"; do ln -s "$descriptions/shotcut/$p" "$work/share/shotcut/qml/filters/$p"; done

# Shotcut keeps running; it has read the filters' metadata once its main
# window is up, within seconds.
log=$work/shotcut.log
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  FREI0R_PATH="$frei0r:/usr/lib/frei0r-1" QT_QUICK_BACKEND=software LIBGL_ALWAYS_SOFTWARE=1 \
  timeout -s KILL 60 xvfb-run -a -s "-screen 0 1280x800x24" \
  sh -c '"$0" >"$1" 2>&1 & pid=$!; for i in $(seq 1 100); do grep -q "MainWindow::MainWindow> end" "$1" && break; sleep 0.5; done; sleep 1; kill $pid' \
  "$work/bin/shotcut" "$log"

fail=0
for p in "$@"; do
  name=$(sed -n "s/^ *name: qsTr('\(.*\)')$/\1/p" "$descriptions/shotcut/$p/meta.qml")
  if grep -q "added filter \"$name\"" "$log"; then
    echo "listed: $name ($p)"
  else
    echo "FAIL: Shotcut did not list $name ($p)"
    fail=1
  fi
done
[ $fail -eq 0 ] || { echo "--- Shotcut's log"; grep -i -E "vek|error|fail" "$log" | head -40; exit 1; }
echo "PASS: Shotcut lists all $# filters"
