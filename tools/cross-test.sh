#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the plug-ins with the plug-in, effect and framework test suites
# for an ARM target and runs the suites with ctest in qemu-user, where the
# effect tests compare every NEON form with the scalar form (on armhf also on
# an emulated processor without NEON, where the scalar forms are taken):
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
# The fast-path tests print which levels they compared with the scalar form:
# NEON must have run (the emulated processor has it), or they compared the
# scalar form with itself.
levels_ran() {
  { env ${1:+QEMU_CPU=$1} ctest --test-dir "$dir" -V -R '^BlendModeFastPath\.NeverTouchesTheByteAfterTheFrame$' |
    grep -oE '(running|skipping) (sse2|avx2|avx512|neon)' || true; } | sort -u | tr '\n' ' '
}
ran=$(levels_ran)
echo "== $1: fast-path levels: $ran"
[[ $ran == *"running neon"* ]] || { echo "== $1: the NEON forms did not run" >&2; exit 1; }

if [ "$1" = armhf ]; then
  # A 32-bit ARM processor without NEON (ARMv7-R with VFPv3-D16, which the
  # armhf baseline asks for): the system reports no NEON, so the effects take
  # their scalar forms; the effect suite runs there too.
  ran=$(levels_ran cortex-r5f)
  echo "== armhf on a processor without NEON (qemu -cpu cortex-r5f): fast-path levels: $ran"
  [[ $ran == *"skipping neon"* ]] || { echo "== armhf: NEON was taken on a processor without it" >&2; exit 1; }
  echo "== armhf: effect tests on a processor without NEON"
  QEMU_CPU=cortex-r5f ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L effect
fi

echo "== $1: tests in qemu-user"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
