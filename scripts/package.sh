#!/usr/bin/env bash
# Builds the Debian package of Trelvani and prints its path:
#   scripts/package.sh               builds build/ first (as scripts/build.sh does), then packs it
#   scripts/package.sh BUILD_FOLDER  packs a folder that is configured and built already
# The package lands in BUILD_FOLDER/package/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  "$root/scripts/build.sh"
  build=$root/build
else
  build=$(cd "$1" && pwd)
fi
# What the package holds must be built: cpack only installs.
cmake --build "$build" --target trelvani trelvani-cli trelvani-smb package_doc man_pages >/dev/null
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
ls "$build"/package/trelvani_*.deb
