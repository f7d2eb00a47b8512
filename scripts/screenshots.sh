#!/usr/bin/env bash
# Pictures of the main window, the network drive dialog and the about dialog, German and English, and of a
# copy in progress, a folder dialog and a failed run's result (German), into
# docs/screenshots/. The window test runs on a virtual X display, where it also reads back the titles the
# window system holds. Usage: scripts/screenshots.sh [BUILD_DIR] (default build/, built by build.sh).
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
