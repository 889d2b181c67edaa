#!/usr/bin/env bash
# Builds everything and runs every test: once as it ships, then once more built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-packages.sh"

run_suite() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=ON "$@" >/dev/null
  ninja -C "$dir"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$(nproc)")
}

run_suite "$top/build/release"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$top/build/sanitize" -DQX_SANITIZE=ON
