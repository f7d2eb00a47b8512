#!/usr/bin/env bash
# Runs a test program beside a systemd user manager of its own, on a session bus of its own, in a home of
# its own, with the package's template units installed there (their ExecStart pointing at CLI).
# Usage: user-manager.sh UNITS_FOLDER CLI PROGRAM [ARGS...]
# Exit 77: no user manager can be started here (it needs a mount namespace, that is root). PROGRAM finds
# TRELVANI_USER_MANAGER=1 in its environment.
#
# A user manager refuses to run when the system was not booted with systemd; in a mount namespace of its own
# an empty /run/systemd/system tells it otherwise, without touching the machine's /run.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  units=$(realpath -e "$1")
  cli=$(realpath -e "$2")
  shift 2
  if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: a user manager of its own needs a mount namespace (root)" >&2
    exit 77
  fi
  for tool in dbus-daemon busctl /lib/systemd/systemd; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing" >&2; exit 77; }
  done
  # Managers of the same user share the cgroup tree, where one would stop or kill what the other runs:
  # one at a time on this machine, whichever build folder or ctest starts them.
  exec 9>"${TMPDIR:-/tmp}/trelvani-user-manager.lock"
  flock 9
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  status=0
  unshare -m "$0" --inside "$work" "$units" "$cli" "$@" 9>&- || status=$?
  exit "$status"
fi

work=$2 units=$3 cli=$4
shift 4
if ! mount -t tmpfs tmpfs /run/systemd 2>/dev/null; then
  echo "SKIP: cannot mount a tmpfs over /run/systemd" >&2
  exit 77
fi
mkdir -p /run/systemd/system

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CONFIG_DIRS XDG_DATA_DIRS
mkdir -p "$HOME/.local/share/systemd/user" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
for unit in "$units"/trelvani-backup@.*; do
  sed "s|^ExecStart=/usr/bin/trelvani-cli |ExecStart=$cli |" "$unit" >"$HOME/.local/share/systemd/user/$(basename "$unit")"
done

bus_pid= manager_pid=
stop() {
  [ -z "$manager_pid" ] || { kill "$manager_pid" 2>/dev/null; wait "$manager_pid" 2>/dev/null || true; }
  [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
}
trap stop EXIT

export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
bus_pid=$(dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork --print-pid)
/lib/systemd/systemd --user >"$work/manager.log" 2>&1 &
manager_pid=$!

answers() {
  busctl --user get-property org.freedesktop.systemd1 /org/freedesktop/systemd1 \
    org.freedesktop.systemd1.Manager Version >/dev/null 2>&1
}
for _ in $(seq 200); do
  answers && break
  kill -0 "$manager_pid" 2>/dev/null || break
  sleep 0.1
done
if ! answers; then
  echo "FAIL: the user manager did not answer on its bus" >&2
  cat "$work/manager.log" >&2
  exit 1
fi

status=0
TRELVANI_USER_MANAGER=1 "$@" || status=$?
exit "$status"
