#!/usr/bin/env bash
# Installs the Debian packages Quorvel needs when they are missing.
#   scripts/setup.sh          packages to build and run
#   scripts/setup.sh --test   also the packages and peers the tests use
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$here/packages/build.txt")
if [[ "${1:-}" == "--test" ]]; then
  lists+=("$here"/packages/test*.txt)
fi

mapfile -t wanted < <(grep -hv '^\s*#' "${lists[@]}" | awk 'NF {print $1}' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  # Some peers' install scripts need answers up front (see scripts/peers-preinstall.sh).
  if [[ -x "$here/peers-preinstall.sh" ]]; then as_root "$here/peers-preinstall.sh"; fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" || {
    # A packaged daemon whose post-install step fails is mended afterwards.
    if [[ -x "$here/peers-postinstall.sh" ]]; then as_root "$here/peers-postinstall.sh"; else exit 1; fi
  }
fi
if [[ "${1:-}" == "--test" && -x "$here/peers-postinstall.sh" ]]; then
  as_root "$here/peers-postinstall.sh"
fi
