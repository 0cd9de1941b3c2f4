#!/usr/bin/env bash
# Sets up, builds and runs every test. Arguments go to ctest (e.g. -L foundation).
#   scripts/test.sh --sanitize ...   the same with AddressSanitizer and
#                                    UndefinedBehaviorSanitizer, in build-sanitize/
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$top/build}
if [[ "${1:-}" == "--sanitize" ]]; then
  shift
  build=${QUORVEL_SANITIZE_BUILD_DIR:-$top/build-sanitize}
  export QUORVEL_SANITIZE=ON
  # Leaks fail a test like any other finding.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
"$top/scripts/setup.sh" --test
QUORVEL_BUILD_DIR=$build "$top/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
