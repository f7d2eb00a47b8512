#!/usr/bin/env bash
# Benchmarks of trelvani-cli against cp and rsync; see README.md. Writes results/<host>-<date>.md.
# Usage: bench/run.sh [WORKDIR ...]   (default: a folder on the disk under /var/tmp, and /dev/shm if big enough)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
reps=${REPS:-3}
small_files=${SMALL_FILES:-20000}
small_folders=${SMALL_FOLDERS:-2000}
many_files=${MANY_FILES:-200000}
big_mib=${BIG_MIB:-1024}

for tool in rsync /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install rsync time)" >&2; exit 1; }
done

echo "bench: building the release program" >&2
cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANI_TESTS=OFF >/dev/null
cmake --build "$repo/build-release" --target trelvani-cli >/dev/null
cli="$repo/build-release/trelvani-cli"

workdirs=("$@")
if [ ${#workdirs[@]} -eq 0 ]; then
  workdirs=(/var/tmp/trelvani-bench)
  shm_free=$(df --output=avail -k /dev/shm 2>/dev/null | tail -1 || echo 0)
  [ "${shm_free:-0}" -gt $((4 * 1024 * 1024)) ] && workdirs+=(/dev/shm/trelvani-bench)
fi

out="$repo/bench/results/$(hostname)-$(date +%Y%m%d-%H%M).md"
mkdir -p "$(dirname "$out")"

# measure LABEL PREP -- CMD...: best wall time and largest peak memory over $reps runs; PREP runs
# untimed before each run (to reset the destination).
declare -A wall rss
measure() {
  local label=$1 prep=$2; shift 3
  local best="" peak=0
  for ((r = 0; r < reps; r++)); do
    eval "$prep"
    /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || {
      local rc=$?; [ $rc -le 1 ] || { echo "bench: $label failed ($rc)"; cat "$tmp/err"; exit 1; } >&2; }
    read -r w m < <(tail -1 "$tmp/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($w < $best)}"; then best=$w; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  wall[$label]=$best
  rss[$label]=$peak
  printf '  %-40s %8.2f s %10d KiB\n' "$label" "$best" "$peak" >&2
}
ratio() { awk "BEGIN{printf \"%.2f\", ${wall[$1]} / ${wall[$2]}}"; }

{
  echo "# Benchmark run $(date -u +%Y-%m-%dT%H:%MZ)"
  echo
  echo "- machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(free -g | awk '/Mem:/{print $2}') GiB RAM, kernel $(uname -r)"
  echo "- tools: $(cp --version | head -1), $(rsync --version | head -1 | cut -d' ' -f1-4)"
  echo "- best of $reps runs (wall time), peak RSS the largest of them; caches warm, nothing synced"
  echo
} >"$out"

for work in "${workdirs[@]}"; do
  fs=$(df --output=fstype "$(dirname "$work")" | tail -1)
  echo "bench: working in $work ($fs)" >&2
  rm -rf "$work"; mkdir -p "$work"
  tmp="$work/tmp"; mkdir -p "$tmp"
  src="$work/src"; mkdir -p "$src"

  # 1. first copy of the small tree
  python3 "$repo/bench/make_tree.py" "$src" "$small_files" "$small_folders" 1024 65536
  measure copy_trelvani 'rm -rf "$work/d1"; mkdir "$work/d1"' -- "$cli" copy --source "$src" --dest "$work/d1" --mode 0 --quiet
  measure copy_cp 'rm -rf "$work/d2"' -- cp -a "$src" "$work/d2"
  measure copy_rsync 'rm -rf "$work/d3"' -- rsync -a "$src/" "$work/d3/"
  # 2. again, nothing changed
  measure again_trelvani ':' -- "$cli" copy --source "$src" --dest "$work/d1" --mode 0 --quiet
  measure again_rsync ':' -- rsync -a "$src/" "$work/d3/"
  # 3. a test run after 1 % changed
  find "$src" -type f | sort | awk 'NR % 100 == 0' | while read -r f; do echo changed >>"$f"; done
  measure test_trelvani ':' -- "$cli" test --source "$src" --dest "$work/d1" --mode 0 --quiet
  measure test_rsync ':' -- rsync -a -n "$src/" "$work/d3/"
  rm -rf "$work/d1" "$work/d2" "$work/d3" "$src"

  # 4. one big file
  mkdir -p "$src" "$work/big1" "$work/big2" "$work/big3"
  head -c $((big_mib * 1024 * 1024)) /dev/urandom >"$src/gross.bin"
  measure big_trelvani 'rm -rf "$work/big1"; mkdir "$work/big1"' -- "$cli" copy --source "$src" --dest "$work/big1" --mode 1 --no-verify --quiet
  measure big_cp 'rm -f "$work/big2/gross.bin"' -- cp "$src/gross.bin" "$work/big2/gross.bin"
  measure big_trelvani_verify 'rm -rf "$work/big3"; mkdir "$work/big3"' -- "$cli" copy --source "$src" --dest "$work/big3" --mode 1 --verify --quiet
  rm -rf "$src" "$work/big1" "$work/big2" "$work/big3"

  # 5. and 6. collection of many empty files, and the memory it takes
  mkdir -p "$src" "$work/empty" "$work/none"
  python3 "$repo/bench/make_tree.py" "$src" "$many_files" 2000 0 0
  mkdir -p "$work/nothing/src"
  measure baseline 'rm -rf "$work/none"; mkdir "$work/none"' -- "$cli" test --source "$work/nothing/src" --dest "$work/none" --quiet
  measure collect_1 'rm -rf "$work/empty"; mkdir "$work/empty"' -- "$cli" test --source "$src" --dest "$work/empty" --filter '*.*' --quiet
  measure collect_4 'rm -rf "$work/empty"; mkdir "$work/empty"' -- "$cli" test --source "$src" --dest "$work/empty" --filter '*.txt;*.doc;*.jpg;*.dat' --quiet
  # 7. A whole copy run of them, a report line per file; once, it is long. Then, with a destination
  # that is up to date, the report holds no line per file: the table alone.
  saved_reps=$reps; reps=1
  measure copy_many 'rm -rf "$work/full"' -- "$cli" copy --source "$src" --dest "$work/full" --quiet
  reps=$saved_reps
  measure table_only ':' -- "$cli" test --source "$src" --dest "$work/full" --quiet
  rm -rf "$work"

  per_file=$(awk "BEGIN{printf \"%.0f\", (${rss[table_only]} - ${rss[baseline]}) * 1024 / $many_files}")
  per_file_report=$(awk "BEGIN{printf \"%.0f\", (${rss[collect_1]} - ${rss[baseline]}) * 1024 / $many_files}")
  {
    echo "## $work ($fs)"
    echo
    echo "| # | measurement | trelvani-cli | peer | ratio | goal |"
    echo "|---|---|---|---|---|---|"
    echo "| 1 | first copy, $small_files files in $small_folders folders, vs \`cp -a\` | ${wall[copy_trelvani]} s | ${wall[copy_cp]} s | $(ratio copy_trelvani copy_cp) | ≤ 1.0 |"
    echo "| 1 | first copy, vs \`rsync -a\` | ${wall[copy_trelvani]} s | ${wall[copy_rsync]} s | $(ratio copy_trelvani copy_rsync) | ≤ 0.7 |"
    echo "| 2 | same run again, nothing changed, vs \`rsync -a\` | ${wall[again_trelvani]} s | ${wall[again_rsync]} s | $(ratio again_trelvani again_rsync) | ≤ 0.8 |"
    echo "| 3 | test run after 1 % changed, vs \`rsync -a -n\` | ${wall[test_trelvani]} s | ${wall[test_rsync]} s | $(ratio test_trelvani test_rsync) | ≤ 0.8 |"
    echo "| 4 | one $big_mib MiB file, vs \`cp\` | ${wall[big_trelvani]} s | ${wall[big_cp]} s | $(ratio big_trelvani big_cp) | ≤ 1.1 |"
    echo "| 4 | the same with \`--verify\`, vs without | ${wall[big_trelvani_verify]} s | ${wall[big_trelvani]} s | $(ratio big_trelvani_verify big_trelvani) | ≤ 2.2 |"
    echo "| 5 | collection (test run, empty destination), $many_files files, 4 patterns vs 1 | ${wall[collect_4]} s | ${wall[collect_1]} s | $(ratio collect_4 collect_1) | ≤ 1.5 |"
    echo "| 6 | peak memory per file of the table, $many_files files | $per_file B | | | ≤ 400 B |"
    echo "| 7 | peak memory of a copy run of $many_files files (report line per file) | $(( ${rss[copy_many]} / 1024 )) MiB | | | < 80 MB |"
    echo
    echo "Peak memory: first copy ${rss[copy_trelvani]} KiB (cp ${rss[copy_cp]}, rsync ${rss[copy_rsync]}); with a report line per file (collection run) $per_file_report B per file; empty run ${rss[baseline]} KiB."
    echo
  } >>"$out"
done
echo "bench: results in $out" >&2
cat "$out"
