#!/usr/bin/env bash
# A private Dante SOCKS server on one loopback port.
#   dante.sh start DIR PORT USER PASSWORD [--socks5-open]
#       SOCKS4 for anyone; SOCKS5 with USER and PASSWORD (a system account
#       created when missing), and without a login too with --socks5-open.
#       Prints danted's PID once the port accepts connections.
#   dante.sh stop DIR
#       after danted was stopped by that PID: removes the account when this
#       script created it.
# Run as root.
set -euo pipefail
cmd=${1:?command}
dir=${2:?directory}
case "$cmd" in
start)
  port=${3:?port}
  user=${4:?user}
  password=${5:?password}
  open5=0
  [[ "${6:-}" == "--socks5-open" ]] && open5=1
  mkdir -p "$dir"
  # Several tests may start servers at once: the account files are locked
  # while another one changes them, so try again for a while.
  for try in $(seq 1 50); do
    if (id "$user" >/dev/null 2>&1 ||
        { useradd -M -s /usr/sbin/nologin "$user" 2>/dev/null && echo "$user" >"$dir/account"; }) &&
       printf '%s:%s\n' "$user" "$password" | chpasswd 2>/dev/null; then
      break
    fi
    ((try < 50)) || { echo "dante.sh: cannot set up the account $user" >&2; exit 1; }
    sleep 0.1
  done
  conf="$dir/danted.conf"
  {
    echo "logoutput: $dir/danted.log"
    echo "internal: 127.0.0.1 port = $port"
    echo "external: 127.0.0.1"
    echo "clientmethod: none"
    echo "socksmethod: username none"
    echo "user.privileged: root"
    echo "user.unprivileged: nobody"
    echo "client pass {"
    echo "  from: 127.0.0.0/8 to: 0.0.0.0/0"
    echo "}"
    echo "socks pass {"
    echo "  from: 127.0.0.0/8 to: 127.0.0.0/8"
    echo "  command: connect"
    echo "  proxyprotocol: socks_v4"
    echo "}"
    echo "socks pass {"
    echo "  from: 127.0.0.0/8 to: 127.0.0.0/8"
    echo "  command: connect"
    echo "  proxyprotocol: socks_v5"
    echo "  socksmethod: username"
    echo "}"
    if ((open5)); then
      echo "socks pass {"
      echo "  from: 127.0.0.0/8 to: 127.0.0.0/8"
      echo "  command: connect"
      echo "  proxyprotocol: socks_v5"
      echo "  socksmethod: none"
      echo "}"
    fi
    echo "socks block {"
    echo "  from: 0.0.0.0/0 to: 0.0.0.0/0"
    echo "}"
  } > "$conf"
  danted -V -f "$conf" >/dev/null
  danted -f "$conf" -N 1 -p "$dir/danted.pid" > "$dir/danted.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { cat "$dir/danted.out" "$dir/danted.log" >&2 2>/dev/null; exit 1; }
    sleep 0.02
  done
  echo "$pid"
  ;;
stop)
  if [[ -f "$dir/account" ]]; then
    user=$(cat "$dir/account")
    for _ in $(seq 1 50); do
      userdel "$user" 2>/dev/null && break
      id "$user" >/dev/null 2>&1 || break
      sleep 0.1
    done
  fi
  ;;
*)
  echo "dante.sh: unknown command $cmd" >&2
  exit 2
  ;;
esac
