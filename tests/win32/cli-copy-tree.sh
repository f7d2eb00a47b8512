#!/bin/bash
# trelvani-cli.exe under Wine copies a real tree that no test wrote (the system's C headers, seen through
# Wine's Z: drive) onto the fixed drive T:, byte for byte; a second run copies nothing; the report names
# Windows paths; the same with --verify into a second folder.
#   cli-copy-tree.sh TRELVANI-CLI.EXE WINE_FOLDER [SOURCE]
set -euo pipefail
cli=$1
wine_folder=$2
source=${3:-/usr/include}
here=$(cd "$(dirname "$0")" && pwd)
run() { "$here/wine-run.sh" "$wine_folder" "$cli" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$wine_folder/ready" ] || "$here/wine-prefix.sh" "$wine_folder"
files=$(find -L "$source" -type f | wc -l)
windows_source="Z:${source//\//\\}"
for mode in plain verify; do
  name="Kopie-$mode-$$"
  dest_unix="$wine_folder/drives/t/$name"
  rm -rf "$dest_unix"
  flag=()
  [ "$mode" = verify ] && flag=(--verify)
  out=$(run copy --source "$windows_source" --dest "T:\\$name" --quiet "${flag[@]}" 2>&1) ||
    fail "$mode: first run ended with $?: $out"
  # The drive part Z:\ is left out of the destination names, as on every drive.
  copied="$dest_unix${source}"
  diff -r "$source" "$copied" >/dev/null || fail "$mode: the copy differs from $source"
  grep -q "Kopieren beendet, $files von $files Dateien kopiert/überschrieben." <<<"$out" ||
    fail "$mode: first run's result: $out"

  report="$dest_unix/Tolvrin.txt"
  [ -f "$report" ] || fail "$mode: no report"
  # The report is in the ANSI code page (these names are plain ASCII), with Windows paths.
  iconv -f CP1252 -t UTF-8 "$report" >"$report.utf8"
  grep -q "^Kopiert: ${windows_source//\\/\\\\}\\\\stdio.h -> T:\\\\$name${windows_source#Z:}" "$report.utf8" ||
    grep -qF "Kopiert: $windows_source\\stdio.h -> T:\\$name${windows_source#Z:}\\stdio.h" "$report.utf8" ||
    fail "$mode: the report has no Windows line for stdio.h: $(grep -m3 Kopiert "$report.utf8")"
  [ "$(grep -c '^Kopiert: ' "$report.utf8")" -eq "$files" ] || fail "$mode: report lines: $(grep -c '^Kopiert: ' "$report.utf8") of $files"
  grep -q '^Fehler' "$report.utf8" && fail "$mode: errors in the report: $(grep -m3 '^Fehler' "$report.utf8")"

  out=$(run copy --source "$windows_source" --dest "T:\\$name" --quiet "${flag[@]}" 2>&1) ||
    fail "$mode: second run ended with $?: $out"
  grep -q "Kopieren beendet, 0 von $files Dateien kopiert/überschrieben." <<<"$out" ||
    fail "$mode: second run's result: $out"
  rm -rf "$dest_unix"
  echo "$mode: $files files copied and checked, the second run copied none"
done
