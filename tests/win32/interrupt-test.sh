#!/bin/sh
# Ctrl+C under Wine: the process gets SIGINT, as a console's Ctrl+C. The first sets the cancel flag and
# the program goes on; the second ends it.
#   interrupt-test.sh WINE_FOLDER PROGRAM.exe
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
TRELVANI_WINE_DIRECT=1 "$here/wine-run.sh" "$1" "$2" >"$out" 2>&1 </dev/null &
pid=$!
await() {
    i=0
    while ! grep -q "$1" "$out"; do
        kill -0 "$pid" 2>/dev/null || { echo "ended before '$1':"; cat "$out"; return 1; }
        i=$((i + 1))
        [ "$i" -lt 3000 ] || { echo "no '$1'"; return 1; }
        sleep 0.01
    done
}
await bereit || { kill "$pid"; exit 1; }
kill -INT "$pid"
await abgebrochen || { kill "$pid"; exit 1; }
kill -INT "$pid"
wait "$pid"
status=$?
if [ "$status" -eq 0 ] || [ "$status" -eq 3 ]; then
    echo "the second interrupt did not end the program (status $status)"
    exit 1
fi
echo "ended by the second interrupt with status $status"
