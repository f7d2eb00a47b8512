#!/usr/bin/env bash
# Configures and builds into build/ at the repository's root. Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANI_WERROR=$werror "$@" >/dev/null
cmake --build "$root/build"
