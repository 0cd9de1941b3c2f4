#!/usr/bin/env bash
# Configures and builds Quorvel into build/ (or $QUORVEL_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QUORVEL_BUILD_TYPE:-RelWithDebInfo} \
  -DQUORVEL_SANITIZE=${QUORVEL_SANITIZE:-OFF} >/dev/null
cmake --build "$build" "$@"
