#!/usr/bin/env bash
# Sets up, builds and starts the desktop program. Arguments go to quorvel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" --target quorvel quorvel-cli
exec "${QUORVEL_BUILD_DIR:-$top/build}/quorvel" "$@"
