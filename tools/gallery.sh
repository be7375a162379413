#!/usr/bin/env bash
# From a fresh checkout to the gallery: installs the Debian packages the build
# needs (when run as root; otherwise says which), builds and installs
# everything into build/stage (tools/build.sh), and runs every plug-in on the
# built-in sample images into one contact sheet.
#
#   tools/gallery.sh [OUT.png]      (default: gallery.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-gallery.png}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
for pkg in libstb-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev libgtest-dev libbenchmark-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "Missing packages: ${need[*]}" >&2
    echo "Install them with: sudo apt-get install ${need[*]}" >&2
    exit 1
  fi
fi

bash tools/build.sh
build/stage/bin/ffhost gallery -y -o "$out"
