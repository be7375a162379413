#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything, installs it into build/stage and lists the plug-ins.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix build/stage >/dev/null
echo "Plug-ins built and installed in build/stage/lib/freeframe:"
ls -1 build/stage/lib/freeframe
if [ -d build/stage/lib/frei0r-1 ]; then
  echo "frei0r modules in build/stage/lib/frei0r-1:"
  ls -1 build/stage/lib/frei0r-1
fi
