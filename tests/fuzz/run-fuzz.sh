#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer (plus address and undefined-behaviour checks) and runs it on its
# seeds (tests/fuzz/TARGET-seeds) and what earlier runs in WORKDIR found.
# Usage: run-fuzz.sh TARGET SECONDS WORKDIR, TARGET one of: ini version mounts report cli smbwire
set -euo pipefail
target=${1:?target}
seconds=${2:-30}
work=${3:-/tmp/trelvani-$target-fuzz}
root=$(cd "$(dirname "$0")/../.." && pwd)

flags=()
case "$target" in
ini)
  sources=(tests/fuzz/IniFuzz.cpp common/IniFile.cpp common/NumberText.cpp platform/Utf8.cpp
    platform/CaseFolding.cpp platform/posix/CaseMapping.cpp platform/posix/WholeFile.cpp
    platform/posix/NumberFormat.cpp platform/TextFileBytes.cpp platform/posix/FileText.cpp) ;;
version)
  # The reader is Qt code: Qt Core comes from the system, uninstrumented; the reader and its helpers are checked.
  sources=(tests/fuzz/VersionTextFuzz.cpp about/InfoFormat.cpp about/InfoTexts.cpp common/NumberText.cpp
    platform/posix/NumberFormat.cpp)
  read -r -a flags <<<"-fPIC $(pkg-config --cflags --libs Qt6Core)" ;;
mounts)
  sources=(tests/fuzz/MountTableFuzz.cpp platform/posix/MountTable.cpp platform/posix/WholeFile.cpp) ;;
report)
  sources=(tests/fuzz/ReportTextFuzz.cpp engine/ReportStore.cpp platform/Utf8.cpp platform/TextFileBytes.cpp
    platform/posix/FileText.cpp) ;;
cli)
  sources=(tests/fuzz/CommandLineFuzz.cpp cli/CommandLine.cpp engine/VersionStamp.cpp common/ScheduleText.cpp
    platform/ScheduleName.cpp platform/Utf8.cpp) ;;
smbwire)
  sources=(tests/fuzz/SmbWireFuzz.cpp platform/posix/SmbWire.cpp) ;;
*)
  echo "unknown fuzz target: $target" >&2
  exit 2 ;;
esac

mkdir -p "$work/corpus"
cp -n "$root/tests/fuzz/$target-seeds"/* "$work/corpus/" 2>/dev/null || true
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" \
  "${sources[@]/#/$root/}" "${flags[@]}" -o "$work/$target-fuzz"

rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*
status=0
"$work/$target-fuzz" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" \
  >"$work/log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|Done' "$work/log" || true
if [ "$status" -ne 0 ]; then
  tail -n 40 "$work/log" >&2
  echo "fuzz finding (exit $status); artifacts in $work" >&2
fi
exit "$status"
