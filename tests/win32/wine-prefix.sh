#!/bin/sh
# Makes the private Wine prefix of a Windows build once (wine-run.sh calls it): its home folder, the
# drive letters the tests use, a crash that ends a program with a non-zero status, and a wineserver
# that stays, so that each test program starts in a fraction of a second.
#   T:  a fixed drive (a folder in WINE_FOLDER/drives/t)
#   R:  a removable drive (WINE_FOLDER/drives/r)
#   M:  never mapped: a drive that is not there
set -eu
folder=$(mkdir -p "$1" && cd "$1" && pwd)
exec 9>"$folder/.lock"
flock 9
[ -f "$folder/ready" ] && exit 0
export WINEPREFIX="$folder/prefix" WINEDEBUG=-all HOME="$folder/home"
mkdir -p "$HOME" "$folder/drives/t" "$folder/drives/r"
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
"$server" -p >/dev/null 2>&1 </dev/null || true
"$wine" wineboot -i >/dev/null 2>&1 </dev/null
# A crash runs no debugger: the program ends with the exception's status instead of 0.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1 </dev/null
"$wine" reg add 'HKLM\Software\Wine\Drives' /v r: /d floppy /f >/dev/null 2>&1 </dev/null
ln -sfn "$folder/drives/t" "$WINEPREFIX/dosdevices/t:"
ln -sfn "$folder/drives/r" "$WINEPREFIX/dosdevices/r:"
rm -f "$WINEPREFIX/dosdevices/m:"
# The registry is written when the server ends; the next one is started by the first test.
"$server" -w >/dev/null 2>&1 </dev/null || true
"$server" -k >/dev/null 2>&1 </dev/null || true
"$server" -w >/dev/null 2>&1 </dev/null || true
"$server" -p >/dev/null 2>&1 </dev/null || true
touch "$folder/ready"
