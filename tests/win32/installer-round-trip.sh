#!/bin/sh
# The Windows package under Wine: the installer installs silently into Program Files with a Start menu
# entry and an uninstaller registered with Windows; the installed window program shows its main window; the
# installed trelvani-cli.exe copies a small tree; the uninstaller removes the program and leaves the user's
# settings. The portable zip runs from a folder of any name.
#   installer-round-trip.sh BUILD_FOLDER WINE_FOLDER WAIT_FOR_WINDOW.EXE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$1
folder=$2
wait_for_window=$3
[ -f "$folder/ready" ] || "$here/wine-prefix.sh" "$folder"
prefix="$folder/prefix"
run() { "$here/wine-run.sh" "$folder" "$@"; }
fail() {
  printf 'FAILED: %s\n' "$*"
  exit 1
}

packages=$("$root/scripts/package-windows.sh" "$build")
zip=$(printf '%s\n' "$packages" | grep '\.zip$')
setup=$(printf '%s\n' "$packages" | grep 'setup\.exe$')
echo "packages: $(du -h "$zip" "$setup" | tr '\n' ' ')"

installed="$prefix/drive_c/Program Files/Trelvani"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Trelvani/Trelvani.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trelvani'
work=$(mktemp -d "$folder/drive-c-work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Started as a user would start it; it must show its main window, then it is ended.
window_starts() {
  TRELVANI_WINE_DIRECT=1 "$here/wine-run.sh" "$folder" "$1" >"$work/window.out" 2>&1 </dev/null &
  pid=$!
  title=$(run "$wait_for_window" Trelvani 180) || {
    kill "$pid" 2>/dev/null
    fail "$1 showed no main window: $(cat "$work/window.out")"
  }
  run taskkill /F /IM trelvani.exe >/dev/null 2>&1 || true
  wait "$pid" 2>/dev/null || true
  printf 'main window of %s: %s\n' "$1" "$title"
}

# --- install ---
run "$setup" /S || fail "the installer ended with status $?"
for f in trelvani.exe trelvani-cli.exe uninstall.exe Qt6Core.dll platforms/qwindows.dll tls/qschannelbackend.dll \
  translations/qtbase_de.qm qt.conf; do
  [ -f "$installed/$f" ] || fail "not installed: $f"
done
[ -f "$menu" ] || fail "no Start menu entry"
uninstall=$(run reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
[ "$uninstall" = '"C:\Program Files\Trelvani\uninstall.exe"' ] || fail "uninstaller registered as: $uninstall"
echo "installed, uninstaller registered: $uninstall"

# --- the installed programs run ---
window_starts 'C:\Program Files\Trelvani\trelvani.exe'
mkdir -p "$prefix/drive_c/Quelle Ä/Unterordner"
printf 'eins' >"$prefix/drive_c/Quelle Ä/brief.txt"
printf 'zwei' >"$prefix/drive_c/Quelle Ä/Unterordner/liste.txt"
run 'C:\Program Files\Trelvani\trelvani-cli.exe' copy --source 'C:\Quelle Ä' --dest 'C:\Ziel' --quiet ||
  fail "the installed trelvani-cli.exe ended with status $?"
[ "$(cat "$prefix/drive_c/Ziel/Quelle Ä/Unterordner/liste.txt")" = zwei ] || fail "the tree was not copied"
[ -f "$prefix/drive_c/Ziel/Tolvrin.txt" ] || fail "no report"
echo "the installed trelvani-cli.exe copied the tree"
rm -rf "$prefix/drive_c/Quelle Ä" "$prefix/drive_c/Ziel"

# --- uninstall: the program goes, the user's settings stay ---
settings=$(find "$prefix/drive_c/users" -maxdepth 3 -path '*/AppData/Roaming' ! -path '*/Public/*' | head -n 1)
mkdir -p "$settings/Halvoren/trelvani"
printf '[Form]\r\nWert=1\r\n' >"$settings/Halvoren/trelvani/trelvani.ini"
run 'C:\Program Files\Trelvani\uninstall.exe' /S || fail "the uninstaller ended with status $?"
# The uninstaller hands its work to a copy of itself and returns at once.
i=0
while [ -e "$installed" ]; do
  i=$((i + 1))
  [ "$i" -lt 600 ] || fail "still installed after 60 s: $(ls "$installed")"
  sleep 0.1
done
[ ! -e "$menu" ] || fail "the Start menu entry stayed"
run reg query "$key" >/dev/null 2>&1 && fail "the uninstaller's registration stayed"
[ -f "$settings/Halvoren/trelvani/trelvani.ini" ] || fail "the user's settings went with the program"
rm -rf "$settings/Halvoren"
echo "uninstalled, the user's settings kept"

# --- the portable zip, unpacked into a folder with a space and an umlaut ---
portable="$prefix/drive_c/Tragbar Ä"
rm -rf "$portable"
mkdir -p "$portable"
(cd "$portable" && cmake -E tar xf "$zip")
exe=$(cd "$portable" && ls -d Trelvani-*/trelvani.exe)
window_starts "C:\\Tragbar Ä\\$(printf '%s' "$exe" | tr '/' '\\')"
rm -rf "$portable"
echo "the portable zip starts from C:\\Tragbar Ä"
