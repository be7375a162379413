#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the pack for the current user, without root:
#   ~/.local/lib/freeframe/   the FreeFrame plug-ins (ffhost looks there)
#   ~/.frei0r-1/lib/          the frei0r modules (every frei0r host looks there)
#   ~/.local/bin/ffhost       and its manual page in ~/.local/share/man/man1
#   ~/.local/include/         the public header vek_freeframe.h
#
#   tools/install-user.sh [BUILD_DIR]    installs from BUILD_DIR (default: builds build/ first)
#   tools/install-user.sh --uninstall    removes what it installed
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${HOME:-}" ] || { echo "HOME is not set" >&2; exit 1; }
local_dir=$HOME/.local
frei0r_dir=$HOME/.frei0r-1/lib
# Every file installed, one per line, for --uninstall.
manifest=$local_dir/share/vek-keys/installed-files

if [ "${1:-}" = "--uninstall" ]; then
  [ -f "$manifest" ] || { echo "nothing to uninstall: $manifest not found"; exit 0; }
  while IFS= read -r f; do
    [ -n "$f" ] && rm -fv "$f"
  done <"$manifest"
  rm -f "$manifest"
  rmdir "$(dirname "$manifest")" 2>/dev/null || true
  exit 0
fi

if [ $# -gt 0 ]; then
  build=$1
else
  source tools/packages.sh
  vek_ensure_packages build || exit 1
  bash tools/build.sh >/dev/null
  build=build
fi
[ -f "$build/cmake_install.cmake" ] || { echo "$build is no build folder" >&2; exit 1; }

quiet() { "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }; }
mkdir -p "$(dirname "$manifest")"
: >"$manifest.new"
for component in freeframe ffhost dev; do
  quiet cmake --install "$build" --prefix "$local_dir" --component "$component" --strip
  cat "$build/install_manifest_$component.txt" >>"$manifest.new"
  echo >>"$manifest.new"
done
# The frei0r modules lie flat in ~/.frei0r-1/lib, which is no prefix layout:
# they are installed into a scratch prefix and moved there.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
quiet cmake --install "$build" --prefix "$stage" --component frei0r --strip
if [ -d "$stage/lib/frei0r-1" ]; then
  mkdir -p "$frei0r_dir"
  install -m 0644 "$stage"/lib/frei0r-1/*.so "$frei0r_dir/"
  for f in "$stage"/lib/frei0r-1/*.so; do echo "$frei0r_dir/${f##*/}"; done >>"$manifest.new"
  frei0r_count=$(find "$stage/lib/frei0r-1" -name '*.so' | wc -l)
else
  frei0r_count=0
fi

mv "$manifest.new" "$manifest"

echo "Installed for $(id -un 2>/dev/null || id -u) (the list of files: $manifest):"
echo "  $(grep -c "^$local_dir/lib/freeframe/.*\.so$" "$manifest") FreeFrame plug-ins in $local_dir/lib/freeframe"
if [ "$frei0r_count" -gt 0 ]; then
  echo "  $frei0r_count frei0r modules in $frei0r_dir"
else
  echo "  no frei0r modules: the build has none (the frei0r header, Debian frei0r-plugins-dev, was not found)"
fi
echo "  ffhost in $local_dir/bin$([ -f "$local_dir/share/man/man1/ffhost.1" ] && echo ", ffhost(1) in $local_dir/share/man/man1")"
case ":$PATH:" in
  *":$local_dir/bin:"*) ;;
  *) echo "  $local_dir/bin is not on PATH: add it (export PATH=\"\$HOME/.local/bin:\$PATH\") to run ffhost by name" ;;
esac
