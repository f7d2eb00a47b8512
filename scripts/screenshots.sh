#!/usr/bin/env bash
# Pictures of the main window, the network drive dialog and the about dialog, German and English, and of a
# copy in progress, a folder dialog and a failed run's result (German), into
# docs/screenshots/. The window test runs on a virtual X display, where it also reads back the titles the
# window system holds. Usage: scripts/screenshots.sh [BUILD_DIR] (default build/, built by build.sh).
# Where build-windows/ holds the Windows programs (scripts/test.sh makes it), the same windows under Wine go
# to docs/screenshots/windows/, with the whole screen of the installed program's main window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
  "$root/scripts/build.sh"
  build="$root/build"
else
  cmake --build "$build" --target WindowCaptionsTest
fi

# Only the pictures need an X server (xvfb) and xprop (x11-utils); the test command runs offscreen.
missing=()
command -v xvfb-run >/dev/null || missing+=(xvfb xauth)
command -v xprop >/dev/null || missing+=(x11-utils)
command -v import >/dev/null || missing+=(imagemagick)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

out="$root/docs/screenshots"
mkdir -p "$out"
for locale in de_DE en_US; do
  LC_ALL=$locale.UTF-8 QT_QPA_PLATFORM=xcb TRELVANI_SCREENSHOTS="$out" \
    xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/app/WindowCaptionsTest"
done
ls -l "$out"

windows=$root/build-windows
[ -f "$windows/tests/win32/WindowCaptionsTest.exe" ] || exit 0
cmake --build "$windows" --target WindowCaptionsTest WaitForWindow trelvani trelvani-cli
qt=$(sed -n 's/^TRELVANI_QT_WINDOWS:[A-Z]*=//p' "$windows/CMakeCache.txt")
compiler=x86_64-w64-mingw32-g++-posix
dlls="$qt/bin:$(dirname "$("$compiler" -print-file-name=libstdc++-6.dll)"):$(dirname "$("$compiler" -print-file-name=libwinpthread-1.dll)")"
wine_out="$out/windows"
mkdir -p "$wine_out"
# The windows as the Windows program draws them, in German; then the installed program on Wine's screen.
cat >"$windows/screenshots-under-wine.sh" <<SCRIPT
set -eu
run() { "$root/tests/win32/wine-run.sh" "$windows/wine" "\$@"; }
LANG=de_DE.UTF-8 LC_ALL= LOCPATH="$windows/tests/win32/locales" \
  TRELVANI_WINE_DLLS="$dlls" TRELVANI_SCREENSHOTS="Z:$(printf '%s' "$wine_out" | tr / '\\\\')" \
  run "$windows/tests/win32/WindowCaptionsTest.exe" --gtest_filter='*Screenshots*'
setup=\$("$root/scripts/package-windows.sh" "$windows" | grep 'setup\.exe\$')
run "\$setup" /S
LANG=de_DE.UTF-8 LC_ALL= LOCPATH="$windows/tests/win32/locales" TRELVANI_WINE_DIRECT=1 \
  "$root/tests/win32/wine-run.sh" "$windows/wine" 'C:\Program Files\Trelvani\trelvani.exe' &
run "$windows/tests/win32/WaitForWindow.exe" Trelvani 60
sleep 2
import -window root "$wine_out/installed-main-de.png"
run taskkill /F /IM trelvani.exe >/dev/null 2>&1 || true
run 'C:\Program Files\Trelvani\uninstall.exe' /S
SCRIPT
xvfb-run -a -s "-screen 0 1024x768x24" bash "$windows/screenshots-under-wine.sh"
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
ls -l "$wine_out"
