#!/usr/bin/env bash
# Saves a form whose password edit holds "Geheim-Wort" with one process and loads it with another;
# nothing the program wrote may hold the password in the clear.
# Usage: must-show.sh PROBE keyfile|secret-service|bus-without-keyring
# (the last two inside with-secret-service.sh, the last one with --no-keyring)
set -euo pipefail
probe=$1
store=$2
secret='Geheim-Wort'

if [ -n "${TRELVANI_SCRATCH:-}" ]; then
    work=$TRELVANI_SCRATCH
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/trelvani-mustshow-XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
export XDG_CONFIG_HOME="$work/config"
if [ "$store" = keyfile ]; then
    # No session bus: the key goes to the key file.
    export XDG_RUNTIME_DIR="$work" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
fi

fail() { echo "must-show: $*" >&2; exit 1; }

printf '%s\n' "$secret" | QT_QPA_PLATFORM=offscreen "$probe" save >"$work/save.log" 2>&1 || fail "save failed: $(cat "$work/save.log")"
printf '%s\n' "$secret" | QT_QPA_PLATFORM=offscreen "$probe" load >"$work/load.log" 2>&1 || fail "load failed: $(cat "$work/load.log")"

state=$(find "$work/config" -name '*.ini' -print -quit)
[ -n "$state" ] || fail "no state file was written"
[ -f "${state%.ini}.bak" ] || fail "no backup file was written"
grep -q '^Passwort=enc1:' "$state" || fail "the password is not stored protected"
keyfile=$(dirname "$state")/formstate.key
case $store in
    keyfile | bus-without-keyring) [ "$(stat -c %a "$keyfile")" = 600 ] || fail "no key file of mode 0600" ;;
    secret-service) [ ! -e "$keyfile" ] || fail "a key file was made although the Secret Service answered" ;;
esac
if grep -r -a -l -- "$secret" "$work"; then
    fail "the password is in the clear in the files above"
fi
echo "must-show ($store): state file, backup and everything else written hold no '$secret'; a new process loaded it back"
