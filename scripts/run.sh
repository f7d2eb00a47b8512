#!/usr/bin/env bash
# Builds Trelvani and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
exec "$root/build/trelvani"
