#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the plug-ins with the plug-in, effect and framework test suites
# for an ARM target and runs the suites with ctest in qemu-user:
#   tools/cross-test.sh aarch64|armhf
# Needs Debian's cross compiler for the target, qemu-user and the target's
# libgtest-dev (the README's "ARM" section; .ci/run installs them). The real
# hosts, ffhost, the benchmarks and the fuzzers stay with the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  aarch64) toolchain=aarch64-linux-gnu ;;
  armhf) toolchain=arm-linux-gnueabihf ;;
  *) echo "usage: $0 aarch64|armhf" >&2; exit 2 ;;
esac
dir=build-cross/$1
jobs=${VEK_JOBS:-$(nproc)}  # VEK_JOBS limits the build and the test runs on a shared machine

echo "== $1: cross build"
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="tools/toolchains/$toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVEK_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target vek_plugin_tests vek_effect_tests vek_framework_tests
echo "== $1: tests in qemu-user"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
