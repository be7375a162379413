#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, installed with dpkg into a scratch root: each file in
# its package, the binaries stripped and their debug symbols in the -dbgsym
# packages, the dependencies met by this system, no maintainer scripts. Then,
# in a private mount namespace where the scratch root's /usr lies over the
# system's (as if the packages were installed), the installed ffhost finds
# the installed plug-ins by itself and gives the same gallery as the tested
# build, and melt and ffmpeg find the frei0r modules without FREI0R_PATH.
# Exits 77 when everything but the namespace part passed and no mount
# namespace can be made here (that needs root or user namespaces).
#
#   package_test.sh DEB_DIR PLUGIN_LIST_FILE [REFERENCE_FFHOST]
#   (PLUGIN_LIST_FILE: plugins/CMakeLists.txt, whose vek_add_plugin lines name the plug-ins)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
debs=$1 list=$2 reference=${3:-}
mapfile -t plugins < <(sed -n 's/^vek_add_plugin(\([A-Za-z0-9_]*\) .*/\1/p' "$list")
[ ${#plugins[@]} -gt 0 ] || { echo "FAIL: no plug-ins named in $list"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
root=$work/root

version=$(dpkg-deb -f "$debs"/vek-keys-ffhost_*.deb Version) || fail "no vek-keys-ffhost package in $debs"
arch=$(dpkg --print-architecture)
main=(vek-keys-freeframe vek-keys-frei0r vek-keys-ffhost vek-keys-dev)
files=()
for p in "${main[@]}" vek-keys-freeframe-dbgsym vek-keys-frei0r-dbgsym vek-keys-ffhost-dbgsym; do
  f=$(ls "$debs/${p}_${version}"_{"$arch",all}.deb 2>/dev/null | head -n1)
  [ -n "$f" ] || fail "no package $p $version in $debs"
  files+=("$f")
  # No maintainer scripts: nothing to run at install or removal.
  scripts=$(dpkg-deb -I "$f" | grep -E ' (pre|post)(inst|rm)$|triggers$' || true)
  [ -z "$scripts" ] || fail "$p has maintainer scripts: $scripts"
done

# Each package holds what it should.
has() { dpkg-deb -c "$1" | awk '{print $6}' | grep -x "./$2" >/dev/null || fail "$(basename "$1") has no /$2"; }
for p in "${plugins[@]}"; do
  has "${files[0]}" "usr/lib/freeframe/$p.so"
  has "${files[1]}" "usr/lib/frei0r-1/${p}_mixer.so"
  has "${files[1]}" "usr/lib/frei0r-1/${p}_filter.so"
  has "${files[1]}" "usr/share/kdenlive/effects/frei0r_${p}_filter.xml"
  has "${files[1]}" "usr/share/kdenlive/transitions/frei0r_${p}_mixer.xml"
  has "${files[1]}" "usr/share/mlt-7/frei0r/filter_frei0r.${p}_filter.yml"
  has "${files[1]}" "usr/share/shotcut/qml/filters/$p/meta.qml"
done
has "${files[2]}" usr/bin/ffhost
has "${files[2]}" usr/share/man/man1/ffhost.1.gz
has "${files[2]}" usr/share/ffhost/presets/green-screen.preset
has "${files[3]}" usr/include/vek_freeframe.h
for f in "${files[@]:0:4}"; do
  p=$(dpkg-deb -f "$f" Package)
  has "$f" "usr/share/doc/$p/copyright"
  has "$f" "usr/share/doc/$p/changelog.gz"
done
[ "$(dpkg-deb -c "${files[1]}" | awk '{print $6}' | grep -c '^./usr/lib/frei0r-1/.*\.so$')" -eq $((2 * ${#plugins[@]})) ] ||
  fail "vek-keys-frei0r has other modules than the pack's, or a subfolder"
dpkg-deb -f "${files[2]}" Recommends | grep -w ffmpeg >/dev/null || fail "vek-keys-ffhost does not recommend ffmpeg"

# The Depends are met by this system (checked by dpkg without installing).
if [ "$(id -u)" -eq 0 ]; then
  out=$(dpkg --dry-run -i "${files[@]}" 2>&1) || fail "the packages' dependencies are not met here: $out"
fi

mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has no libc of its own: its dependencies were checked above.
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "${files[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg -i into the scratch root"; }
dpkg --root="$root" --force-not-root -l "${main[@]}" 2>/dev/null | grep -c '^ii' | grep -qx 4 || fail "not all four packages are installed in the scratch root"

# Stripped, with each binary's debug symbols under its build ID.
elves=("$root/usr/bin/ffhost" "$root"/usr/lib/freeframe/*.so "$root"/usr/lib/frei0r-1/*.so)
for elf in "${elves[@]}"; do
  readelf -S "$elf" 2>/dev/null | grep -E '\.symtab|\.debug_info' >/dev/null && fail "${elf#"$root"} is not stripped"
  id=$(readelf -n "$elf" 2>/dev/null | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
  [ -n "$id" ] || fail "${elf#"$root"} has no build ID"
  dbg="$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  [ -f "$dbg" ] && readelf -S "$dbg" 2>/dev/null | grep '\.debug_info' >/dev/null || fail "no debug symbols for ${elf#"$root"} in the -dbgsym packages"
done
echo "PASS: ${#files[@]} packages installed into a scratch root; ${#elves[@]} binaries stripped, their symbols in -dbgsym"

# As if installed: the scratch root's /usr over the system's, in a mount
# namespace of this test alone. The checks run inside, as a script.
cat >"$work/inside.sh" <<EOF
set -uo pipefail
mount -t overlay vek-keys-test -o "lowerdir=$root/usr:/usr" /usr || exit 77
export HOME="$work/home"
unset FFHOST_PLUGIN_PATH FREI0R_PATH
mkdir -p "\$HOME"
listing=\$(/usr/bin/ffhost list 2>"$work/list.err") || { echo "FAIL: /usr/bin/ffhost list: \$(cat "$work/list.err")"; exit 1; }
[ "\$(wc -l <<<"\$listing")" -eq ${#plugins[@]} ] || { echo "FAIL: /usr/bin/ffhost lists \$listing"; exit 1; }
grep -q "${#plugins[@]} plug-ins in /usr/lib/freeframe\$" "$work/list.err" || { echo "FAIL: \$(cat "$work/list.err")"; exit 1; }
for p in ${plugins[*]}; do
  grep -q "^\$p.so " <<<"\$listing" || { echo "FAIL: /usr/bin/ffhost does not list \$p"; exit 1; }
done
echo "PASS: /usr/bin/ffhost finds the ${#plugins[@]} plug-ins in /usr/lib/freeframe"
if [ -n "$reference" ]; then
  /usr/bin/ffhost gallery -o "$work/installed.png" >/dev/null 2>&1 || { echo "FAIL: /usr/bin/ffhost gallery"; exit 1; }
  "$reference" gallery -o "$work/reference.png" >/dev/null 2>&1 || { echo "FAIL: $reference gallery"; exit 1; }
  cmp -s "$work/installed.png" "$work/reference.png" || { echo "FAIL: the packaged plug-ins' gallery differs from the tested build's"; exit 1; }
  echo "PASS: the packaged plug-ins give the tested build's gallery, byte for byte"
fi
source "$here/frei0r_lookup.sh"
frei0r_lookup ${plugins[*]}
EOF
if ! unshare --mount true 2>/dev/null && ! unshare --map-root-user --mount true 2>/dev/null; then
  echo "SKIPPED: no mount namespace can be made here (needs root or user namespaces): the installed hosts were not run"
  exit 77
fi
ns=(unshare --mount)
unshare --mount true 2>/dev/null || ns=(unshare --map-root-user --mount)
"${ns[@]}" bash "$work/inside.sh"
status=$?
[ $status -ne 77 ] || echo "SKIPPED: the overlay over /usr could not be mounted, or melt or ffmpeg is missing"
exit $status
