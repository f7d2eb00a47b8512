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
exec /usr/lib/wine/wine64 "$@"
