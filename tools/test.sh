#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: an optimised build, a build with AddressSanitizer
# and UndefinedBehaviorSanitizer that fails on any report, and the Debian
# packages (built, checked by lintian, installed into a scratch root and run).
#
# Run as root, it first installs the Debian packages the tests need (the
# lists are in tools/packages.sh); otherwise it names the missing ones, runs
# what it can, and the tests that need them skip. The last line sums up all
# builds: "N passed, M failed, K skipped". Exits 1 when a test or a build failed.
#
#   VEK_JOBS=N tools/test.sh      (parallel jobs, default: every core)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${VEK_JOBS:-$(nproc)}
source tools/packages.sh
passed=0 failed=0 skipped=0
notes=()

summary() {
  [ ${#notes[@]} -eq 0 ] || printf '%s\n' "${notes[@]}"
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
  exit
}

vek_ensure_packages "${vek_test_groups[@]}"
missing=("${vek_still_missing[@]}")
[ ${#missing[@]} -eq 0 ] || notes+=("Skipped for want of these packages: ${missing[*]} (install them, or run as root)")
mapfile -t build_missing < <(vek_missing_packages build)
if [ ${#build_missing[@]} -gt 0 ]; then
  echo "== cannot build: ${build_missing[*]} missing"
  failed=1
  summary
fi

# Configures, builds and runs the tests of one build; adds its counts.
run_build() {
  local dir=$1 log
  shift
  log=$dir.ctest.log
  mkdir -p "$(dirname "$dir")"
  if ! cmake -S . -B "$dir" "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    echo "== configuring $dir failed"
    failed=$((failed + 1))
    return
  fi
  if ! cmake --build "$dir" -j "$jobs"; then
    echo "== building $dir failed"
    failed=$((failed + 1))
    return
  fi
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log"
  # ctest: "NN% tests passed, F tests failed out of T"; the tests that did
  # not run for a reason of their own are listed as (Skipped) or (Disabled).
  local line total fails skips
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [ -z "$line" ]; then
    echo "== ctest in $dir gave no summary"
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  fails=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \((Skipped|Disabled)\)$' "$log")
  passed=$((passed + total - fails - skips))
  failed=$((failed + fails))
  skipped=$((skipped + skips))
}

echo "== optimised build"
run_build build-test/release -DCMAKE_BUILD_TYPE=Release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_build build-test/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=ON -DVEK_BUILD_BENCH=OFF

# Two tests: the packages build and lintian finds no error in them; and
# installed into a scratch root, they work.
echo "== Debian packages"
mapfile -t package_missing < <(vek_missing_packages frei0r package)
if [ ${#package_missing[@]} -gt 0 ]; then
  echo "   skipped: ${package_missing[*]} not installed"
  skipped=$((skipped + 2))
elif ! VEK_JOBS=$jobs bash tools/package.sh build-test/deb; then
  failed=$((failed + 1))
  skipped=$((skipped + 1))
  echo "   the package install test is skipped: no packages"
else
  passed=$((passed + 1))
  bash tests/package_test.sh build-test/deb plugins/CMakeLists.txt build-test/release/bin/ffhost
  case $? in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)) ;;
  esac
fi

summary
