# What the test servers' scripts share (fbserver.sh, fbserver4.sh,
# fbserver-private.sh); sourced, never run.

# Something accepts connections on 127.0.0.1:PORT. bash's /dev/tcp: no extra
# tools needed; bounded by timeout.
port_open() { timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }

# The live process whose id PID_FILE holds, printed; fails when there is none.
pid_in() {
  [[ -f $1 ]] || return 1
  local pid
  pid=$(cat "$1")
  [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

# Asks the process PID to end, waits up to 10 s, then kills it and waits up
# to 5 s more.
end_process() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
}
