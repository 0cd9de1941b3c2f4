#!/usr/bin/env bash
# Answers the questions the peers' packages would otherwise ask on install.
set -euo pipefail
command -v debconf-set-selections >/dev/null || exit 0
echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
