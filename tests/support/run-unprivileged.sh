#!/usr/bin/env bash
# Runs a command as an ordinary user when called as root (permission checks do not apply to root).
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  export HOME=/tmp
  exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
fi
exec "$@"
