#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the plug-ins and the threading tests with clang and ThreadSanitizer and
# runs them: the eight-thread stress test, the information records queried by
# sixteen threads beside frame calls, and the threaded plug-ins' own tests.
# OpenMP is LLVM's runtime with its Archer tool, which tells ThreadSanitizer
# about the teams' barriers.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-test/tsan
source tools/packages.sh
vek_ensure_packages build clang || { echo "== ThreadSanitizer run skipped: packages missing"; exit 0; }

echo "== ThreadSanitizer build (clang, LLVM OpenMP)"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE_THREAD=ON \
  -DVEK_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target vek_thread_tests vek_plugin_tests

archer="$(clang -print-resource-dir)/../../libarcher.so"
if [ -f "$archer" ]; then
  export OMP_TOOL_LIBRARIES="$archer"
else
  echo "warning: libarcher.so not found next to clang's runtimes; team barriers may be reported as races"
fi
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
"$dir/tests/vek_thread_tests" --gtest_filter='-*InfoQueryThreads*'
# The plug-ins read and write their information records with libc's memcmp and
# memcpy, whose accesses ThreadSanitizer sees only when it does not ignore the
# calls from modules it did not instrument; OpenMP's runtime is then silenced
# by suppressions instead.
TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:suppressions=$PWD/tools/tsan_openmp.supp" \
  "$dir/tests/vek_thread_tests" --gtest_filter='*InfoQueryThreads*'
# The threaded plug-ins' own threading tests: thread counts, two host threads.
OMP_WAIT_POLICY=passive "$dir/tests/vek_plugin_tests" --gtest_filter='ThreadedPlugins/*:Plugins/ThreadedPlugin.*'
