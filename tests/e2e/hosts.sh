# Hosts for the end-to-end tests, on this machine only (source after lib.sh):
#
#   start_hosts N   starts N ssh servers, on 127.0.0.2, 127.0.0.3, ... (HOSTS lists them), each
#                   with a host key and a client key made for this run and a home directory of
#                   its own (host_home ADDRESS), so files sent to a host really travel;
#   stop_host ADDR  stops one host's server (connections to it are refused from then on);
#   fail_return ADDR  makes the next transfer back from that host (an rsync that sends a file
#                   from it) fail, as a dropped link would, once.
#
# GNU parallel reaches them through PARALLEL_SSH (ssh with this run's configuration file), and
# nothing reads or writes the user's ~/.ssh. When the test ends, however it ends, every server and
# every process started through one is stopped and all of it is removed. Where a server cannot
# start, the test fails with sshd's own message.

HOSTS_DIR=$WORK_DIR/hosts
HOSTS=()
HOSTS_PORT=""

# Stops every process of the sessions that the servers started (each session is a process
# group of its own, and parallel's remote wrapper makes one more group inside it: the session
# id covers both), then the servers themselves.
stop_hosts() {
  local sessions="" stat rest pid sid
  if [ -d "$HOSTS_DIR" ]; then
    sessions=$(cat "$HOSTS_DIR"/*/sessions 2>/dev/null || true)
  fi
  if [ -n "$sessions" ]; then
    for stat in /proc/[0-9]*/stat; do
      rest=$(cat "$stat" 2>/dev/null) || continue
      pid=${stat#/proc/}
      pid=${pid%/stat}
      # Fields after the command name (which may hold spaces): state ppid pgrp session ...
      read -r _ _ _ sid _ <<<"${rest##*) }"
      if grep -qxF "$sid" <<<"$sessions"; then
        kill -KILL "$pid" 2>/dev/null || true
      fi
    done
  fi
  local address
  for address in "${HOSTS[@]}"; do
    stop_host "$address"
  done
  rm -rf "$HOSTS_DIR"
}
trap 'stop_hosts; cleanup_e2e' EXIT

host_home() {
  echo "$HOSTS_DIR/$1/home"
}

stop_host() {
  local pid
  pid=$(cat "$HOSTS_DIR/$1/sshd.pid" 2>/dev/null || true)
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -f "$HOSTS_DIR/$1/sshd.pid"
  # The server writes no pid file when it runs in the foreground: the one this test started.
  pid=$(cat "$HOSTS_DIR/$1/server.pid" 2>/dev/null || true)
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$HOSTS_DIR/$1/server.pid"
  fi
}

fail_return() {
  touch "$HOSTS_DIR/$1/fail-return"
}

start_hosts() {
  local count=$1 sshd user i address dir
  sshd=$(command -v sshd || echo /usr/sbin/sshd)
  [ -x "$sshd" ] || fail "no ssh server (sshd from openssh-server; ./setup.sh test installs it)"
  command -v rsync >/dev/null || fail "no rsync (./setup.sh test installs it)"
  user=$(id -un)
  mkdir -p "$HOSTS_DIR"
  ssh-keygen -q -t ed25519 -N '' -C solvenne-test-host -f "$HOSTS_DIR/host_key" ||
    fail "ssh-keygen could not make a host key"
  ssh-keygen -q -t ed25519 -N '' -C solvenne-test-client -f "$HOSTS_DIR/client_key" ||
    fail "ssh-keygen could not make a client key"
  # The server as root checks its privilege separation directory.
  if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
    mkdir -p -m 0755 /run/sshd
  fi
  # One port for every host: a free one on these addresses, from a range no service uses.
  HOSTS_PORT=$((40000 + $$ % 20000))
  # Each session works in its host's own home directory and records its session id, so that
  # the end of the test can stop what it started.
  cat >"$HOSTS_DIR/session.sh" <<'EOF'
#!/bin/sh
echo "$$" >>"$1/sessions"
# A transfer back (rsync sending a file from here) ends at once after fail_return, once.
case $SSH_ORIGINAL_COMMAND in
*"rsync --server --sender "*)
  if mv "$1/fail-return" "$1/fail-return.done" 2>/dev/null; then
    echo "Connection to the host lost" >&2
    exit 255
  fi
  ;;
esac
HOME=$1/home
export HOME
cd "$HOME" || exit 1
exec "${SHELL:-/bin/sh}" -c "$SSH_ORIGINAL_COMMAND"
EOF
  chmod +x "$HOSTS_DIR/session.sh"
  : >"$HOSTS_DIR/known_hosts"
  : >"$HOSTS_DIR/ssh_config"
  for ((i = 2; i < count + 2; i++)); do
    address=127.0.0.$i
    dir=$HOSTS_DIR/$address
    mkdir -p "$dir/home"
    cat >"$dir/sshd_config" <<EOF
ListenAddress $address:$HOSTS_PORT
HostKey $HOSTS_DIR/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $HOSTS_DIR/client_key.pub
AllowUsers $user
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
MaxStartups 100
MaxSessions 100
ForceCommand $HOSTS_DIR/session.sh $dir
LogLevel ERROR
EOF
    "$sshd" -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
    echo $! >"$dir/server.pid"
    HOSTS+=("$address")
    printf '[%s]:%s %s\n' "$address" "$HOSTS_PORT" "$(cut -d' ' -f1-2 "$HOSTS_DIR/host_key.pub")" \
      >>"$HOSTS_DIR/known_hosts"
    cat >>"$HOSTS_DIR/ssh_config" <<EOF
Host $address
  Port $HOSTS_PORT
  User $user
EOF
  done
  cat >>"$HOSTS_DIR/ssh_config" <<EOF
Host *
  IdentityFile $HOSTS_DIR/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $HOSTS_DIR/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  LogLevel ERROR
EOF
  export PARALLEL_SSH="ssh -F $HOSTS_DIR/ssh_config"
  # Every host answers before the test goes on.
  local waited
  for address in "${HOSTS[@]}"; do
    waited=0
    until $PARALLEL_SSH "$address" true 2>"$HOSTS_DIR/$address/ssh.log"; do
      if ! kill -0 "$(cat "$HOSTS_DIR/$address/server.pid")" 2>/dev/null; then
        fail "the ssh server on $address could not start: $(tail -n 3 "$HOSTS_DIR/$address/sshd.log")"
      fi
      waited=$((waited + 1))
      [ "$waited" -lt 50 ] ||
        fail "no answer from the ssh server on $address: $(tail -n 3 "$HOSTS_DIR/$address/ssh.log")"
      sleep 0.2
    done
  done
}
