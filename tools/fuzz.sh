#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time, all at once:
# the plugMain target of every plug-in, and ffhost_input, ffhost's still-image
# input path. Each run starts from the seed corpus, every input
# that once failed and what earlier local runs found (kept in the build
# folder), so longer runs build on one another.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]    default: 20 seconds, every target
#                                          (a plug-in name, or ffhost_input)
#
# A failing input is saved as build-test/fuzz/artifacts/<plug-in>-crash-*;
# replay it with the target named in the report, then keep it in fuzz/regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
dir=build-test/fuzz
mkdir -p build-test

skip() {
  echo "== fuzzing skipped: $1"
  exit 0
}
source tools/packages.sh
vek_ensure_packages build clang || skip "packages missing"

echo "== fuzz build (clang, libFuzzer, ASan + UBSan)"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_FUZZ=ON >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
grep -q '^VEK_HAVE_LIBFUZZER:INTERNAL=1' "$dir/CMakeCache.txt" ||
  skip "clang cannot link -fsanitize=fuzzer; its libFuzzer runtime is missing (Debian: libclang-rt-14-dev)"
cmake --build "$dir" -j "$(nproc)" --target vek_fuzzers

if [ $# -gt 0 ]; then
  plugins=("$@")
else
  plugins=()
  for bin in "$dir"/fuzz/vek_fuzz_*; do plugins+=("${bin##*/vek_fuzz_}"); done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$dir/artifacts" "$dir/logs"
echo "== fuzzing ${#plugins[@]} targets for $seconds s each"
pids=()
for p in "${plugins[@]}"; do
  mkdir -p "$dir/corpus/$p"
  if [ "$p" = ffhost_input ]; then
    seeds=(fuzz/input_corpus fuzz/input_regressions)
  else
    seeds=(fuzz/corpus fuzz/regressions)
  fi
  "$dir/fuzz/vek_fuzz_$p" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$p-" "$dir/corpus/$p" "${seeds[@]}" >"$dir/logs/$p.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!plugins[@]}"; do
  p=${plugins[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$p.log")
    echo "   $p: clean, ${runs:-?} inputs"
  else
    failed=1
    echo "   $p: FAILED (log $dir/logs/$p.log)"
    grep -E -A12 'check failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$dir/logs/$p.log" | head -40
    grep -E '^artifact_prefix|Test unit written' "$dir/logs/$p.log" || true
  fi
done
exit $failed
