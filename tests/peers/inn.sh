#!/usr/bin/env bash
# A private INN instance in one directory, on one loopback port.
#   inn.sh start DIR PORT [--user NAME:PASSWORD]... [--auth-required] [GROUP[=FLAG]]...
#       prints innd's PID once the server accepts connections
#   inn.sh start ... --tls CERT KEY   STARTTLS on the port with this certificate
#   inn.sh reader DIR PORT ADDRESS [--tls]
#       one more reader server (nnrpd) of the instance on ADDRESS:PORT, with
#       TLS from the first byte when --tls; prints its PID once it accepts
#   inn.sh newgroup DIR GROUP [FLAG]
#   inn.sh stop DIR
# Run as root: the files belong to news, and innd runs as news.
set -euo pipefail
cmd=${1:?command}
dir=${2:?directory}
lib=/usr/lib/news/bin
as_news() { setpriv --reuid=news --regid=news --init-groups env INNCONF="$dir/etc/inn.conf" "$@"; }

case "$cmd" in
start)
  port=${3:?port}
  shift 3
  users=()
  groups=()
  auth_required=0
  tls_cert=
  tls_key=
  while (($#)); do
    case "$1" in
      --user) users+=("$2"); shift 2 ;;
      --tls) tls_cert=$2; tls_key=$3; shift 3 ;;
      --auth-required) auth_required=1; shift ;;
      *) groups+=("$1"); shift ;;
    esac
  done
  for d in etc db run log http spool articles overview incoming incoming/tmp outgoing archive tmp; do
    mkdir -p "$dir/$d"
  done
  cp -r /etc/news/. "$dir/etc/"
  # The packaged file with every path and the listener moved here.
  sed -E \
    -e '/^(domain|pathhost|server|port|nnrpdpostport|bindaddress|doinnwatch|pgpverify|artcutoff|pathnews|pathbin|pathetc|pathdb|pathrun|pathlog|pathhttp|pathspool|patharticles|pathoverview|pathincoming|pathtmp|pathoutgoing|patharchive|pathfilter|pathcontrol|mta|docancels|nnrpdloadlimit):/d' \
    /etc/news/inn.conf > "$dir/etc/inn.conf"
  cat >> "$dir/etc/inn.conf" <<CONF
domain:        localdomain
pathhost:      quorvel-test-$port.localdomain
server:        127.0.0.1
port:          $port
nnrpdpostport: $port
bindaddress:   127.0.0.1
doinnwatch:    false
pgpverify:     false
artcutoff:     0
docancels:     "auth"
mta:           "/bin/true %s"
nnrpdloadlimit: 0
pathnews:      /usr/lib/news
pathbin:       /usr/lib/news/bin
pathcontrol:   /usr/lib/news/bin/control
pathfilter:    /etc/news/filter
pathetc:       $dir/etc
pathdb:        $dir/db
pathrun:       $dir/run
pathlog:       $dir/log
pathhttp:      $dir/http
pathspool:     $dir/spool
patharticles:  $dir/articles
pathoverview:  $dir/overview
pathincoming:  $dir/incoming
pathtmp:       $dir/incoming/tmp
pathoutgoing:  $dir/outgoing
patharchive:   $dir/archive
CONF
  if [[ -n "$tls_cert" ]]; then
    cp "$tls_cert" "$dir/etc/tls-cert.pem"
    cp "$tls_key" "$dir/etc/tls-key.pem"
    printf 'tlscertfile:   %s\ntlskeyfile:    %s\n' "$dir/etc/tls-cert.pem" "$dir/etc/tls-key.pem" >> "$dir/etc/inn.conf"
  fi
  printf 'streaming: true\nmax-connections: 8\n' > "$dir/etc/incoming.conf"
  : > "$dir/etc/passwd.users"
  for u in "${users[@]}"; do
    printf '%s:%s\n' "${u%%:*}" "$(openssl passwd -5 "${u#*:}")" >> "$dir/etc/passwd.users"
  done
  if ((auth_required)); then anonymous='default: "<none>"'; else anonymous='default: "<anon>"'; fi
  cat > "$dir/etc/readers.conf" <<CONF
auth "local" {
    hosts: "127.0.0.1, localhost, ::1, stdin"
    auth: "ckpasswd -f $dir/etc/passwd.users"
    $anonymous
}
access "users" {
    users: "*,!<none>"
    newsgroups: "*"
    access: RPAI
}
CONF
  cp /usr/lib/news/examples/active /usr/lib/news/examples/newsgroups "$dir/db/"
  : > "$dir/db/active.times"
  : > "$dir/db/history"
  chown -R news:news "$dir"
  chmod 0755 "$dir"
  [[ -f "$dir/etc/tls-key.pem" ]] && chmod 0600 "$dir/etc/tls-key.pem"
  (cd "$dir/db" && as_news "$lib/makedbz" -i -o -s 10000)
  setpriv --reuid=news --regid=news --init-groups env INNCONF="$dir/etc/inn.conf" \
    "$lib/innd" -f > "$dir/log/innd.out" 2>&1 &
  pid=$!
  # A start that fails later on leaves no server behind, and says where.
  trap 'echo "inn.sh: start on port $port failed at line $LINENO" >&2; kill "$pid" 2>/dev/null || true' ERR
  for _ in $(seq 1 500); do
    if [[ -S "$dir/run/control" ]] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      break
    fi
    kill -0 "$pid" 2>/dev/null || { echo "inn.sh: innd ended on port $port" >&2; cat "$dir/log/innd.out" >&2; exit 1; }
    sleep 0.02
  done
  for g in "${groups[@]}"; do
    name=${g%%=*}
    flag=y
    [[ "$g" == *=* ]] && flag=${g#*=}
    as_news "$lib/ctlinnd" -s newgroup "$name" "$flag"
  done
  echo "$pid"
  ;;
reader)
  port=${3:?port}
  address=${4:?address}
  tls=()
  [[ "${5:-}" == --tls ]] && tls=(-S)
  bind=(-b "$address")
  [[ "$address" == *:* ]] && bind=(-6 "$address")
  # exec: the PID printed is nnrpd's own, not a subshell's.
  (exec setpriv --reuid=news --regid=news --init-groups env INNCONF="$dir/etc/inn.conf" \
    "$lib/nnrpd" -D -f "${tls[@]}" "${bind[@]}" -p "$port") > "$dir/log/nnrpd-$port.out" 2>&1 &
  pid=$!
  # innd's shutdown does not reach a reader of its own, and one waiting for a
  # connection sees SIGTERM only at the next: stop kills it by this.
  echo "$pid" >> "$dir/run/readers"
  host=$address
  [[ "$address" == *:* ]] && host="[$address]"
  for _ in $(seq 1 500); do
    if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then
      echo "$pid"
      exit 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "inn.sh: nnrpd ended on $host:$port" >&2; cat "$dir/log/nnrpd-$port.out" >&2; exit 1; }
    sleep 0.02
  done
  echo "inn.sh: nnrpd did not accept on $host:$port" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
  ;;
newgroup)
  as_news "$lib/ctlinnd" -s newgroup "${3:?group}" "${4:-y}"
  ;;
stop)
  as_news "$lib/ctlinnd" -s -t 10 shutdown "done" || true
  if [[ -f "$dir/run/readers" ]]; then
    while read -r reader; do kill -KILL "$reader" 2>/dev/null || true; done < "$dir/run/readers"
    rm -f "$dir/run/readers"
  fi
  ;;
*)
  echo "inn.sh: unknown command $cmd" >&2
  exit 2
  ;;
esac
