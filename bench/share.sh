#!/usr/bin/env bash
# The copy onto a network share: trelvani-cli against cp and rsync on the loopback SMB share of the
# network drive tests (smbd on 127.0.0.1, mounted through GVfs in a private session). See README.md.
# Usage (as root): bench/share.sh
# Settings: REPS=3 FILES=1000 FOLDERS=100 STRACE=1 WORKERS="1 4" (files in flight) CLI=program
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
for tool in rsync /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install rsync time)" >&2; exit 1; }
done
# CLI=path measures a program built elsewhere (an earlier commit, say) instead of this tree's.
cli=${CLI:-}
if [ -z "$cli" ]; then
  echo "bench: building the release program" >&2
  cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANI_TESTS=OFF >/dev/null
  cmake --build "$repo/build-release" --target trelvani-cli >/dev/null
  cli="$repo/build-release/trelvani-cli"
fi
out="$repo/bench/results/$(hostname)-$(date +%Y%m%d-%H%M)-share.md"
mkdir -p "$(dirname "$out")"
# The session starts with a clean environment: the settings go in as arguments.
TRELVANI_SMB_SESSION_LIMIT=${TRELVANI_SMB_SESSION_LIMIT:-7200} "$repo/tests/netdrive/run-smb-session.sh" "$repo/bench/share-session.sh" "$cli" "$out" \
  "${REPS:-3}" "${FILES:-1000}" "${FOLDERS:-100}" "${STRACE:-1}" "${WORKERS:-1 4}"
cat "$out"
