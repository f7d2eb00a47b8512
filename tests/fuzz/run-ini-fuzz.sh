#!/usr/bin/env bash
# Builds the INI fuzz target with clang's libFuzzer (plus address and undefined-behaviour checks) and runs it.
# Usage: run-ini-fuzz.sh SECONDS WORKDIR
set -euo pipefail
seconds=${1:-30}
work=${2:-/tmp/trelvani-ini-fuzz}
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work/corpus"
cp -n "$root"/tests/fuzz/ini-seeds/* "$work/corpus/" 2>/dev/null || true

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" \
  "$root/tests/fuzz/IniFuzz.cpp" \
  "$root/common/IniFile.cpp" "$root/common/NumberText.cpp" \
  "$root/platform/Utf8.cpp" "$root/platform/CaseFolding.cpp" \
  "$root/platform/posix/CaseMapping.cpp" "$root/platform/posix/WholeFile.cpp" "$root/platform/posix/NumberFormat.cpp" \
  "$root/platform/TextFileBytes.cpp" "$root/platform/posix/FileText.cpp" \
  -o "$work/ini-fuzz"

rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*
status=0
"$work/ini-fuzz" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" \
  >"$work/log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' "$work/log" || true
if [ "$status" -ne 0 ]; then
  tail -n 40 "$work/log" >&2
  echo "fuzz finding (exit $status); artifacts in $work" >&2
fi
exit "$status"
