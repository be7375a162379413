#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# From a fresh checkout to the gallery: installs the Debian packages the build
# needs (when run as root; otherwise says which), builds and installs
# everything into build/stage (tools/build.sh), and runs every plug-in on the
# built-in sample images into one contact sheet.
#
#   tools/gallery.sh [OUT.png]      (default: gallery.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-gallery.png}

source tools/packages.sh
vek_ensure_packages build || exit 1

bash tools/build.sh
build/stage/bin/ffhost gallery -y -o "$out"
