#!/usr/bin/env bash
# Runs every test: an optimised build, then an AddressSanitizer + UndefinedBehaviorSanitizer build,
# then the thread-sensitive tests under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/build.sh" release
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"
"$root/scripts/build.sh" asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"
"$root/scripts/build.sh" tsan threaded-tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -L threads
