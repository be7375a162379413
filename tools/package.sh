#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from debian/ and checks them with lintian:
#   vek-keys-freeframe   the FreeFrame plug-ins in /usr/lib/freeframe
#   vek-keys-frei0r      the frei0r modules, flat in /usr/lib/frei0r-1
#   vek-keys-ffhost      /usr/bin/ffhost and ffhost(1)
#   vek-keys-dev         /usr/include/vek_freeframe.h
# and a -dbgsym package of each with the debug symbols, plus the source
# package. The tree (what git tracks, and new files it does not ignore) is
# copied to OUT_DIR/src and built there; everything lands in OUT_DIR.
#
#   tools/package.sh [OUT_DIR]     (default: build-deb)
#
# Exits 1 when the build fails or lintian reports an error; warnings are
# printed (README.md says why each one remains).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)

source tools/packages.sh
vek_ensure_packages build frei0r package || exit 1

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
src=$out/src/vek-keys-$version
rm -rf "$out/src" "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out"/*.dsc "$out"/*.tar.*
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - | tar -xf - -C "$src"
else
  tar -cf - --exclude='./build*' --exclude=./.git . | tar -xf - -C "$src"
fi

echo "== building the Debian packages (log: $out/build.log)"
jobs=${VEK_JOBS:-$(nproc)}
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc >"$out/build.log" 2>&1); then
  tail -n 40 "$out/build.log"
  echo "== the package build failed"
  exit 1
fi
# dpkg-buildpackage leaves its results beside the source folder.
find "$out/src" -maxdepth 1 -type f -exec mv -t "$out" {} +
ls -1 "$out"/*.deb | sed 's|.*/|   |'

echo "== lintian"
changes=$(ls "$out"/*.changes | head -n1)
lintian --tag-display-limit 0 --fail-on error "$changes" | tee "$out/lintian.log"
status=${PIPESTATUS[0]}
echo "   lintian: $(grep -c '^E:' "$out/lintian.log" || true) errors, $(grep -c '^W:' "$out/lintian.log" || true) warnings"
exit "$status"
