#!/usr/bin/env bash
# Installs the npm package yencode (SIMD yEnc, built natively) into DIR/node_modules.
set -euo pipefail
dir=${1:?usage: setup.sh DIR}
mkdir -p "$dir"
cd "$dir"
if [[ -f node_modules/yencode/build/Release/yencode.node ]]; then exit 0; fi
[[ -f package.json ]] || echo '{"name":"quorvel-decode-peers","private":true}' > package.json
npm install --no-audit --no-fund --silent yencode >/dev/null
# npm leaves install scripts to an explicit rebuild; this one compiles the addon.
npm rebuild yencode --foreground-scripts >/dev/null 2>&1
test -f node_modules/yencode/build/Release/yencode.node
