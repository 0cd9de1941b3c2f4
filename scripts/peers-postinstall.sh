#!/usr/bin/env bash
# Mends the peers' packages whose post-install step fails on these machines
# (a host name without a domain, no postfix configuration). Safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
if [[ -f /etc/news/inn.conf ]] && ! grep -q '^domain:' /etc/news/inn.conf; then
  sed -i 's/^#domain:.*/domain: localdomain/' /etc/news/inn.conf
  grep -q '^domain:' /etc/news/inn.conf || echo 'domain: localdomain' >> /etc/news/inn.conf
fi
if [[ -f /usr/share/postfix/main.cf.debian && ! -f /etc/postfix/main.cf ]]; then
  cp /usr/share/postfix/main.cf.debian /etc/postfix/main.cf
fi
if dpkg --audit 2>/dev/null | grep -q .; then
  dpkg --configure -a
fi
