#!/usr/bin/env bash
# Sets up, builds and runs every test. Arguments go to ctest (e.g. -L foundation).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --test
"$top/scripts/build.sh"
cd "${QUORVEL_BUILD_DIR:-$top/build}"
ctest --output-on-failure -j"$(nproc)" "$@"
