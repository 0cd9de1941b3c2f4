#!/usr/bin/env bash
# cmake --install into a scratch prefix: the programs, a desktop entry that
# validates, and the icon in the hicolor theme.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quorvel bin/quorvel-cli share/applications/quorvel.desktop share/icons/hicolor/scalable/apps/quorvel.svg; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/quorvel.desktop"
"$prefix/bin/quorvel" --version
echo "1 passed, 0 failed"
