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
# Folders of DLLs the programs load (Qt's, the compiler's run-time libraries): Unix paths with ":" between.
if [ -n "${TRELVANI_WINE_DLLS:-}" ]; then
  WINEPATH=$(printf '%s\n' "$TRELVANI_WINE_DLLS" | tr ':' '\n' | sed 's|/|\\|g; s|^|Z:|' | paste -sd';')
  export WINEPATH
fi
# One server for all test programs, kept running, so each starts in a fraction of a second. Wine's own
# services start with it, here: started by a test program they would hold its output pipe open and
# CTest would wait for them. (Neither may keep the lock.)
(
  flock 9
  if /usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null 9>&-; then
    /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null 9>&-
  fi
) 9>"$folder/.server"
# Wine starts its services again when they have ended, as children of the program that needs them: they
# would keep its standard output open for as long as they live, and whoever reads it (CTest, a $(...))
# would wait for them. So the program writes into a file, shown when it ends. Callers that send it
# signals and read its output as it goes set TRELVANI_WINE_DIRECT and give it a file of their own.
if [ -n "${TRELVANI_WINE_DIRECT:-}" ]; then
  exec /usr/lib/wine/wine64 "$@"
fi
out=$(mktemp "$folder/output.XXXXXX")
status=0
/usr/lib/wine/wine64 "$@" >"$out" 2>&1 </dev/null || status=$?
cat "$out"
rm -f "$out"
exit "$status"
