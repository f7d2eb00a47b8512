#!/bin/sh
# Runs a Windows program under Wine, in the build folder's private prefix (made on first use), so that
# no test touches the user's own ~/.wine. CTest calls it as the crosscompiling emulator:
#   wine-run.sh WINE_FOLDER PROGRAM.exe ARGS...
set -eu
folder=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$folder/ready" ] || "$here/wine-prefix.sh" "$folder"
export WINEPREFIX="$folder/prefix" WINEDEBUG=-all
# The prefix's home folder, where its Documents link leads.
export HOME="$folder/home"
# One server for all test programs, kept running, so each starts in a fraction of a second. Wine's own
# services start with it, here: started by a test program they would hold its output pipe open and
# CTest would wait for them. (Neither may keep the lock.)
(
  flock 9
  if /usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null 9>&-; then
    /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null 9>&-
  fi
) 9>"$folder/.server"
exec /usr/lib/wine/wine64 "$@"
