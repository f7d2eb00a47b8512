#!/usr/bin/env bash
# Runs a network drive test against a real SMB server on loopback:
#   run-smb-session.sh TEST-PROGRAM [ARGS...]
# Starts its own smbd on 127.0.0.1 (a free port from 44500 on, private configuration and folders,
# a throw-away user with a random password), then the test program inside a private D-Bus session
# where GVfs mounts shares, with a private HOME and XDG_RUNTIME_DIR. Stops everything and removes
# the user again, whichever way the test ends. Exit 77 (skipped) when not run as root.
set -uo pipefail

# Inside the session: an unlocked keyring, as on a desktop, for the store's per-user key; its
# password is random and goes in on standard input only.
if [ "${1:-}" = __in_session ]; then
  shift
  if command -v gnome-keyring-daemon >/dev/null; then
    head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    for _ in $(seq 100); do
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && break
      sleep 0.1
    done
  fi
  exec "$@"
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
program=$1
shift

if [ "$(id -u)" -ne 0 ]; then
  echo "run-smb-session: needs root (smbd, a throw-away user); skipped" >&2
  exit 77
fi
if ! command -v smbd >/dev/null || ! command -v dbus-run-session >/dev/null ||
  [ ! -x /usr/libexec/gvfsd-smb ] || [ ! -x /usr/libexec/gvfsd-fuse ]; then
  "$root/scripts/setup.sh" || exit 1
fi

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_for SECONDS CMD...: polls CMD every 0.1 s, gives up after SECONDS.
wait_for() {
  local end=$(($(now_ms) + $1 * 1000))
  shift
  until "$@" 2>/dev/null; do
    (($(now_ms) > end)) && return 1
    sleep 0.1
  done
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
no_process() { ! kill -0 "$1" 2>/dev/null; }

run=$(mktemp -d /tmp/trelvani-smb.XXXXXX)
chmod 755 "$run"
marker="trelvani network drive test"
user="trvsmb$$"
smbd_pid=
session_pid=

# The processes of this run: those whose environment names its runtime folder.
our_processes() {
  grep -lsz "^XDG_RUNTIME_DIR=$run/xdg\$" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}

cleanup() {
  set +e
  if [ -n "$session_pid" ] && ! no_process "$session_pid"; then
    kill -TERM "$session_pid"
    wait_for 10 no_process "$session_pid" || kill -KILL "$session_pid"
  fi
  # Without its bus gvfsd-fuse unmounts and ends; make sure of both.
  wait_for 10 bash -c "! grep -q ' $run/' /proc/mounts"
  local mp pid
  for mp in $(awk -v r="$run/" 'index($2, r) == 1 {print $2}' /proc/mounts); do
    fusermount3 -u -z "$mp" 2>/dev/null || umount -l "$mp"
  done
  for pid in $(our_processes); do
    [ "$pid" = "$$" ] || kill -TERM "$pid" 2>/dev/null
  done
  if [ -n "$smbd_pid" ]; then
    local children
    children=$(ps -o pid= --ppid "$smbd_pid" 2>/dev/null)
    kill -TERM "$smbd_pid" 2>/dev/null
    wait_for 10 no_process "$smbd_pid" || kill -KILL "$smbd_pid"
    wait "$smbd_pid" 2>/dev/null
    for pid in $children; do
      wait_for 5 no_process "$pid" || kill -KILL "$pid" 2>/dev/null
    done
  fi
  if [ "$(getent passwd "$user" | cut -d: -f5)" = "$marker" ]; then
    userdel "$user" 2>/dev/null
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server: its own configuration and state, loopback only. Sessions started at the same moment (the
# test stages run side by side) take turns from the choice of a port until their server listens on it,
# so that no two pick the same free port and one talks to the other's server.
exec 9>/tmp/trelvani-smb-ports.lock
flock 9
port=
for candidate in $(seq 44500 44599); do
  if ! port_open "$candidate"; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || { echo "run-smb-session: no free port in 44500-44599" >&2; exit 1; }

if getent passwd "$user" >/dev/null; then
  echo "run-smb-session: user $user exists already" >&2
  exit 1
fi
useradd -M -r -c "$marker" -s /usr/sbin/nologin "$user" || exit 1

srv=$run/srv
share=$srv/share
mkdir -p "$srv"/{lock,state,cache,pid,private,log,ncalrpc} "$share"
chown "$user": "$share"
cat >"$srv/smb.conf" <<EOF
[global]
  server role = standalone server
  workgroup = WORKGROUP
  netbios name = TRELVANITEST
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  server min protocol = SMB2_02
  map to guest = never
  lock directory = $srv/lock
  state directory = $srv/state
  cache directory = $srv/cache
  pid directory = $srv/pid
  private dir = $srv/private
  ncalrpc dir = $srv/ncalrpc
  passdb backend = tdbsam:$srv/private/passdb.tdb
  usershare path =
  log file = $srv/log/log.%m
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[share]
  path = $share
  read only = no
  valid users = $user
EOF
testparm -s "$srv/smb.conf" >/dev/null 2>"$srv/log/testparm.err" || { cat "$srv/log/testparm.err" >&2; exit 1; }

# The password lives in a file of mode 0600 only; smbpasswd reads it from standard input.
umask 077
password_file=$run/password
head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' >"$password_file"
umask 022
{ cat "$password_file"; echo; cat "$password_file"; echo; } |
  smbpasswd -c "$srv/smb.conf" -s -a "$user" >/dev/null || exit 1

setsid smbd -s "$srv/smb.conf" --foreground --no-process-group --debug-stdout -d 1 \
  </dev/null >"$srv/log/smbd.out" 2>&1 9>&- &
smbd_pid=$!
if ! wait_for 15 port_open "$port"; then
  echo "run-smb-session: smbd did not listen on 127.0.0.1:$port" >&2
  cat "$srv/log/smbd.out" >&2
  exit 1
fi
# The port is this server's: the listening socket belongs to its process group.
if ! ss -Hltnp "sport = :$port" 2>/dev/null | grep -q "pid=$smbd_pid,"; then
  if command -v ss >/dev/null; then
    echo "run-smb-session: 127.0.0.1:$port is not our smbd's" >&2
    exit 1
  fi
fi
flock -u 9
exec 9>&-

# The client: a private home (libsmbclient reads ~/.smb/smb.conf there) and runtime folder.
home=$run/home
mkdir -p "$home/.smb" "$run/xdg"
chmod 700 "$home" "$run/xdg"
cat >"$home/.smb/smb.conf" <<EOF
[global]
  client min protocol = SMB2_02
  name resolve order = host
  disable netbios = yes
  lock directory = $home/.smb/lock
  state directory = $home/.smb/state
  cache directory = $home/.smb/cache
EOF

# The whole session ends after this many seconds (a benchmark asks for more than a test).
limit=${TRELVANI_SMB_SESSION_LIMIT:-600}
# The bus and the GVfs daemons it starts inherit this environment, so it is set before the bus.
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME="$home" \
  XDG_RUNTIME_DIR="$run/xdg" XDG_CONFIG_HOME="$home/.config" GIO_USE_VOLUME_MONITOR=unix \
  QT_QPA_PLATFORM=offscreen \
  TRELVANI_SMB_URL="smb://127.0.0.1:$port/share" TRELVANI_SMB_USER="$user" \
  TRELVANI_SMB_PASSWORD_FILE="$password_file" TRELVANI_SMB_SHARE_DIR="$share" \
  timeout "$limit" dbus-run-session -- bash "$0" __in_session "$program" "$@" &
session_pid=$!
wait "$session_pid"
rc=$?
session_pid=
[ $rc -eq 124 ] && echo "run-smb-session: the test did not end within $limit s" >&2
exit $rc
