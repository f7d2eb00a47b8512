#!/bin/sh
# Ctrl+C in trelvani-cli.exe under Wine (Wine hands a SIGINT to the process as a console's Ctrl+C): the
# run stops in order, says so, writes its report and ends with the cancel status; nothing half-written
# stays on the destination.
#   cli-interrupt.sh WINE_FOLDER TRELVANI-CLI.EXE
set -u
here=$(cd "$(dirname "$0")" && pwd)
folder=$1
cli=$2
[ -f "$folder/ready" ] || "$here/wine-prefix.sh" "$folder"
name="Abbruch-$$"
dest="$folder/drives/t/$name"
out=$(mktemp)
trap 'rm -rf "$out" "$dest"' EXIT
# The system's C headers take minutes under Wine: the interrupt comes in the middle of the copy.
TRELVANI_WINE_DIRECT=1 "$here/wine-run.sh" "$folder" "$cli" copy --source 'Z:\usr\include' --dest "T:\\$name" \
    --quiet >"$out" 2>&1 </dev/null &
pid=$!
i=0
until [ -f "$dest/usr/include/stdio.h" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "ended before it copied: $(cat "$out")"; exit 1; }
    i=$((i + 1))
    [ "$i" -lt 6000 ] || { echo "nothing copied in 60 s"; kill "$pid"; exit 1; }
    sleep 0.01
done
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 130 ] || { echo "status $status after Ctrl+C: $(cat "$out")"; exit 1; }
grep -q 'Kopieren abgebrochen' "$out" || { echo "no cancel result: $(cat "$out")"; exit 1; }
[ -f "$dest/Tolvrin.txt" ] || { echo "no report"; exit 1; }
leftovers=$(find "$dest" -name '.*.trelvani-*' | head -3)
[ -z "$leftovers" ] || { echo "temporary files left: $leftovers"; exit 1; }
echo "Ctrl+C: $(cat "$out")"
