#!/usr/bin/env bash
# A Firebird 4.0 server on loopback for the tests that run against a newer
# server: Debian 13's firebird4.0-server in the root folder of
# tools/fb4root.sh, on a free port of its own, with SYSDBA's password of the
# program's built-in connection parameters.
#   tools/fbserver4.sh start    prepare the root folder once, start the server, print its port
#   tools/fbserver4.sh stop     stop the server this script started, undo the mounts
#   tools/fbserver4.sh port     print the port of the running server
# Runs as root. Only the server this script started is ever stopped.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
ROOT=$("$here/fb4root.sh" path)
STATE_DIR=${KELVORA_FBSERVER4_DIR:-/tmp/kelvora-fbserver4}
PID_FILE=$STATE_DIR/firebird.pid
PORT_FILE=$STATE_DIR/port
LOG_FILE=$STATE_DIR/firebird.out
FB_HOME=/usr/lib/x86_64-linux-gnu/firebird/4.0
CONF_DIR=/etc/firebird/4.0
SECURITY_DB=/var/lib/firebird/4.0/system/security4.fdb
LOCK_DIR=/run/kelvora-firebird4  # inside the root folder: never the host's lock folder
PASSWORD=orchardly
FIRST_PORT=3060
LAST_PORT=3199
WAIT_SECONDS=30

say() { echo "fbserver4: $*" >&2; }

# shellcheck source=tools/fbserver-common.sh
source "$here/fbserver-common.sh"

# A port nothing listens on, nor is bound by anything ss can see.
free_port() {
  local p
  for ((p = FIRST_PORT; p <= LAST_PORT; p++)); do
    if ! port_open "$p" && [[ -z $(ss -Htan "( sport = :$p )" 2>/dev/null) ]]; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

our_pid() { pid_in "$PID_FILE"; }

in_root() { chroot "$ROOT" env FIREBIRD_LOCK="$LOCK_DIR" "$@"; }

set_conf() {
  local file=$1 name=$2 value=$3
  if grep -Eq "^[[:space:]]*#?[[:space:]]*$name[[:space:]]*=" "$file"; then
    sed -i -E "s|^[[:space:]]*#?[[:space:]]*$name[[:space:]]*=.*|$name = $value|" "$file"
  else
    printf '%s = %s\n' "$name" "$value" >>"$file"
  fi
}

configure() {
  local port=$1
  mkdir -p "$ROOT$LOCK_DIR"
  set_conf "$ROOT$CONF_DIR/firebird.conf" RemoteBindAddress 127.0.0.1
  set_conf "$ROOT$CONF_DIR/firebird.conf" IpcName KELVORA_FIREBIRD4
  # This file wins over RemoteServicePort in firebird.conf.
  echo "RemoteServicePort = $port" >"$ROOT$CONF_DIR/service-port.conf"
  # Through the embedded engine of the root folder, while no server holds the file.
  in_root timeout 60 isql-fb -q -user SYSDBA "$SECURITY_DB" >/dev/null <<EOF
create or alter user SYSDBA password '$PASSWORD' using plugin Srp;
commit;
EOF
}

start() {
  [[ $(id -u) -eq 0 ]] || { say "must run as root"; exit 1; }
  if our_pid >/dev/null && [[ -f $PORT_FILE ]] && port_open "$(cat "$PORT_FILE")"; then
    cat "$PORT_FILE"
    return 0
  fi
  "$here/fb4root.sh" prepare
  "$here/fb4root.sh" mount
  mkdir -p "$STATE_DIR"
  local attempt port i
  for attempt in 1 2 3; do
    port=$(free_port) || { say "no free port in $FIRST_PORT-$LAST_PORT"; exit 1; }
    configure "$port"
    setsid chroot "$ROOT" env FIREBIRD_LOCK="$LOCK_DIR" "$FB_HOME/bin/firebird" </dev/null >"$LOG_FILE" 2>&1 &
    echo $! >"$PID_FILE"
    for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
      if port_open "$port"; then
        echo "$port" >"$PORT_FILE"
        echo "$port"
        return 0
      fi
      our_pid >/dev/null || break
      sleep 0.1
    done
    # Someone took the port first, or the server ended: try another.
    stop_server
  done
  say "the server did not start; see $LOG_FILE and $ROOT$FB_HOME/firebird4.0.log"
  exit 1
}

stop_server() {
  local pid
  if pid=$(our_pid); then end_process "$pid"; fi
  rm -f "$PID_FILE" "$PORT_FILE"
}

stop() {
  stop_server
  "$here/fb4root.sh" umount
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  port) [[ -f $PORT_FILE ]] && our_pid >/dev/null && cat "$PORT_FILE" ;;
  *) echo "usage: $0 start|stop|port" >&2; exit 2 ;;
esac
