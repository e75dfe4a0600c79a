#!/usr/bin/env bash
# A Firebird server of its own, for tests that kill, stop or restart it
# without disturbing the shared test server of tools/fbserver.sh: its own
# root folder (firebird.conf with its port, loopback only), its own security
# database, its own lock folder, all under DIR.
#
#   tools/fbserver-private.sh prepare DIR PORT   lay out DIR: config, security database with
#                                                SYSDBA's password "orchardly", or the one in
#                                                $FBSERVER_SYSDBA_PASSWORD (kept off command lines)
#   tools/fbserver-private.sh run DIR            run the prepared server in the foreground; the
#                                                server replaces this shell, so the caller's
#                                                process id is the server's
#   tools/fbserver-private.sh start DIR PORT     prepare when needed, start in the background,
#                                                wait for the port; pid in DIR/firebird.pid
#   tools/fbserver-private.sh stop DIR           stop the server that start began
#
# KELVORA_TEST_SERVER_VERSION=4 at prepare makes it a Firebird 4.0 server, run
# from the root folder of tools/fb4root.sh (root only, and DIR under /tmp,
# which that folder shares); otherwise it is this machine's 3.0 server and
# needs no root: the lock folder and the security database are private.
set -euo pipefail

SERVER=/usr/sbin/firebird
PASSWORD=${FBSERVER_SYSDBA_PASSWORD:-orchardly}
WAIT_SECONDS=30
HERE=$(cd "$(dirname "$0")" && pwd)
FB4_HOME=/usr/lib/x86_64-linux-gnu/firebird/4.0

say() { echo "fbserver-private: $*" >&2; }
usage() { sed -n '7,16p' "$0" >&2; exit 2; }

# The installed server's own folder: plugins, messages, character sets.
install_root() {
  local d
  for d in /usr/lib/*/firebird/3.0 /usr/lib/firebird/3.0 /opt/firebird; do
    if [[ -f $d/plugins/libEngine12.so ]]; then
      echo "$d"
      return 0
    fi
  done
  return 1
}

# shellcheck source=tools/fbserver-common.sh
source "$HERE/fbserver-common.sh"

version_of() { cat "$1/version" 2>/dev/null || echo 3; }

write_conf() {
  local dir=$1 port=$2 security=$3
  cat >"$dir/root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $security
UdfAccess = None
EOF
  : >"$dir/root/databases.conf"
  echo "$port" >"$dir/port"
}

prepare3() {
  local dir=$1 port=$2
  [[ -x $SERVER ]] || { say "$SERVER not found (Debian package firebird3.0-server)"; exit 1; }
  command -v isql-fb >/dev/null || { say "isql-fb not found (Debian package firebird3.0-utils)"; exit 1; }
  local base
  base=$(install_root) || { say "no Firebird 3.0 installation found"; exit 1; }
  local f
  for f in plugins intl firebird.msg plugins.conf; do
    [[ -e $base/$f ]] && ln -sfn "$base/$f" "$dir/root/$f"
  done
  write_conf "$dir" "$port" "$dir/security3.fdb"
  if [[ ! -f $dir/security3.fdb ]]; then
    # Through the embedded engine, with the private root and lock folder.
    FIREBIRD=$dir/root FIREBIRD_LOCK=$dir/lock timeout 60 isql-fb -q >/dev/null <<EOF
create database '$dir/security3.fdb' user 'SYSDBA';
create or alter user SYSDBA password '${PASSWORD//\'/\'\'}' using plugin Srp;
commit;
EOF
  fi
}

# Runs a command of the 4.0 root folder with DIR's configuration. That build
# reads its configuration only from its own fixed folder, so DIR's files are
# mounted over it, seen by this process alone (a mount namespace of its own).
# Without --fork, unshare, bash, chroot and env each replace themselves: the
# caller's process id stays the command's.
in_private_root() {
  local dir=$1
  shift
  local root conf=/etc/firebird/4.0
  root=$("$HERE/fb4root.sh" path)
  exec unshare --mount --propagation private bash -c '
    set -e
    root=$1 conf=$2 dir=$3
    shift 3
    for f in firebird.conf service-port.conf databases.conf; do
      mount --bind "$dir/root/$f" "$root$conf/$f"
    done
    exec chroot "$root" env FIREBIRD_LOCK="$dir/lock" "$@"' _ "$root" "$conf" "$dir" "$@"
}

prepare4() {
  local dir=$1 port=$2
  [[ $(id -u) -eq 0 ]] || { say "a Firebird 4.0 server needs root (chroot)"; exit 1; }
  [[ $dir == /tmp/* ]] || { say "$dir is not under /tmp, which the root folder shares"; exit 1; }
  "$HERE/fb4root.sh" prepare
  "$HERE/fb4root.sh" mount
  write_conf "$dir" "$port" "$dir/security4.fdb"
  echo "RemoteServicePort = $port" >"$dir/root/service-port.conf"
  if [[ ! -f $dir/security4.fdb ]]; then
    (in_private_root "$dir" timeout 60 isql-fb -q) >/dev/null <<EOF
create database '$dir/security4.fdb' user 'SYSDBA';
create or alter user SYSDBA password '${PASSWORD//\'/\'\'}' using plugin Srp;
commit;
EOF
  fi
}

prepare() {
  local dir=$1 port=$2
  [[ $port =~ ^[0-9]+$ ]] || { say "bad port '$port'"; exit 2; }
  mkdir -p "$dir/root" "$dir/lock"
  dir=$(cd "$dir" && pwd)
  local version=${KELVORA_TEST_SERVER_VERSION:-3}
  case $version in
    3) prepare3 "$dir" "$port" ;;
    4) prepare4 "$dir" "$port" ;;
    *) say "no Firebird server of version '$version' here"; exit 2 ;;
  esac
  echo "$version" >"$dir/version"
}

run() {
  local dir
  dir=$(cd "$1" && pwd)
  [[ -f $dir/root/firebird.conf && -f $dir/version ]] || { say "$dir is not prepared"; exit 1; }
  if [[ $(version_of "$dir") == 4 ]]; then
    in_private_root "$dir" "$FB4_HOME/bin/firebird"
  fi
  export FIREBIRD=$dir/root FIREBIRD_LOCK=$dir/lock
  exec "$SERVER"
}

our_pid() { pid_in "$1/firebird.pid"; }

start() {
  local dir=$1 port=$2
  prepare "$dir" "$port"
  dir=$(cd "$dir" && pwd)
  if port_open "$port"; then
    our_pid "$dir" >/dev/null && return 0
    say "port $port is taken by another program"
    exit 1
  fi
  # The child writes its own pid, then becomes the server.
  setsid -f bash -c 'echo $$ >"$1/firebird.pid"; exec "$2" run "$1"' _ "$dir" "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" \
    </dev/null >"$dir/firebird.out" 2>&1
  local i
  for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
    port_open "$port" && return 0
    sleep 0.1
  done
  say "server did not open port $port within ${WAIT_SECONDS}s; see $dir/firebird.out"
  stop "$dir"
  exit 1
}

stop() {
  local dir=$1 pid
  pid=$(our_pid "$dir") || { rm -f "$dir/firebird.pid"; return 0; }
  end_process "$pid"
  rm -f "$dir/firebird.pid"
}

case "${1:-}" in
  prepare) [[ $# -eq 3 ]] || usage; prepare "$2" "$3" ;;
  run) [[ $# -eq 2 ]] || usage; run "$2" ;;
  start) [[ $# -eq 3 ]] || usage; start "$2" "$3" ;;
  stop) [[ $# -eq 2 ]] || usage; stop "$2" ;;
  *) usage ;;
esac
