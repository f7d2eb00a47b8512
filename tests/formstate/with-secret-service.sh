#!/usr/bin/env bash
# Runs a command inside a private session bus whose Secret Service is an unlocked gnome-keyring,
# with a temporary home that is removed afterwards. The command finds that home in
# TRELVANI_SCRATCH. Bus and keyring end with the command.
# With --no-keyring no keyring is started: the bus may still start one on demand, which has no
# keyring to store into and no way to ask the user for one.
# Usage: with-secret-service.sh [--no-keyring] COMMAND...
set -euo pipefail

if [ "${1:-}" = "--inside-no-keyring" ]; then
    shift
    exec "$@"
fi
if [ "${1:-}" = "--inside" ]; then
    shift
    # The password only unlocks this throw-away keyring.
    printf 'trelvani-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    ready=
    for _ in $(seq 200); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
            ready=1
            break
        fi
        sleep 0.05
    done
    if [ -z "$ready" ]; then
        echo "with-secret-service: gnome-keyring did not come up" >&2
        kill "$keyring" 2>/dev/null || true
        exit 1
    fi
    rc=0
    "$@" || rc=$?
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
    exit "$rc"
fi

inside=--inside
if [ "${1:-}" = "--no-keyring" ]; then
    inside=--inside-no-keyring
    shift
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trelvani-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/runtime" "$scratch/home"
export TRELVANI_SCRATCH="$scratch"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
rc=0
dbus-run-session -- "$0" "$inside" "$@" || rc=$?
exit "$rc"
