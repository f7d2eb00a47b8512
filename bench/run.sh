#!/usr/bin/env bash
# Benchmarks of trelvani-cli against cp, rsync and rclone; see README.md. Writes results/<host>-<date>.md.
# Usage: bench/run.sh [WORKDIR ...]   (default: a folder on the disk under /var/tmp, and /dev/shm if big enough)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
reps=${REPS:-3}
small_files=${SMALL_FILES:-20000}
small_folders=${SMALL_FOLDERS:-2000}
many_files=${MANY_FILES:-200000}
huge_files=${HUGE_FILES:-1000000}
huge_folders=${HUGE_FOLDERS:-$((huge_files / 100 > 0 ? huge_files / 100 : 1))}
big_mib=${BIG_MIB:-1024}

for tool in rsync /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install rsync time)" >&2; exit 1; }
done
# rclone is optional: without it its rows are left out.
have_rclone=0
command -v rclone >/dev/null && have_rclone=1
# Local to local: no config file, no check of a source file changing under the copy (as cp and rsync).
rclone_copy=(rclone copy --config /dev/null --local-no-check-updated)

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

# The work folder of the moment goes, whatever ends the script.
work=""
trap '[ -z "$work" ] || rm -rf "$work"' EXIT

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
ratio() { awk "BEGIN{w = ${wall[$2]}; if (w > 0) printf \"%.2f\", ${wall[$1]} / w; else print \"-\"}"; }
# cell LABEL: a measured run's time and peak memory for the table.
cell() { awk "BEGIN{printf \"%.2f s, %.1f MiB\", ${wall[$1]}, ${rss[$1]} / 1024}"; }
# row NUM TEXT OWN PEER GOAL: a table row, trelvani-cli's run OWN against the peer's run PEER.
row() { echo "| $1 | $2 | $(cell "$3") | $(cell "$4") | $(ratio "$3" "$4") | $5 |"; }
# touch_tree ROOT: new content (same size) and a new time for every 100th file, in a fixed order.
touch_tree() {
  find "$1" -type f | sort | awk 'NR % 100 == 0' | python3 -c '
import os, sys
for name in sys.stdin.read().splitlines():
    old = os.stat(name)
    with open(name, "r+b") as f:
        f.write(os.urandom(old.st_size))
    os.utime(name, ns=(old.st_atime_ns, old.st_mtime_ns + 10 * 10**9))
'
}

{
  echo "# Benchmark run $(date -u +%Y-%m-%dT%H:%MZ)"
  echo
  echo "- machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(free -g | awk '/Mem:/{print $2}') GiB RAM, kernel $(uname -r)"
  echo "- tools: $(cp --version | head -1), $(rsync --version | head -1 | cut -d' ' -f1-4)$([ $have_rclone = 1 ] && echo ", $(rclone version | head -1)")"
  echo "- best of $reps runs (wall time), peak memory (max RSS of the largest process) the largest of them; caches warm, nothing synced"
  echo "- each cell: wall time, peak memory; the ratio is of the wall times"
  echo
} >"$out"

for work in "${workdirs[@]}"; do
  fs=$(df --output=fstype "$(dirname "$work")" | tail -1)
  echo "bench: working in $work ($fs)" >&2
  rm -rf "$work"; mkdir -p "$work"
  tmp="$work/tmp"; mkdir -p "$tmp"
  src="$work/src"; mkdir -p "$src"
  rows=()

  # 1. first copy of the small tree
  python3 "$repo/bench/make_tree.py" "$src" "$small_files" "$small_folders" 1024 65536
  measure copy_trelvani 'rm -rf "$work/d1"; mkdir "$work/d1"' -- "$cli" copy --source "$src" --dest "$work/d1" --mode 0 --quiet
  measure copy_cp 'rm -rf "$work/d2"' -- cp -a "$src" "$work/d2"
  measure copy_rsync 'rm -rf "$work/d3"' -- rsync -a "$src/" "$work/d3/"
  [ $have_rclone = 0 ] || measure copy_rclone 'rm -rf "$work/d4"' -- "${rclone_copy[@]}" "$src" "$work/d4"
  # 2. again, nothing changed
  measure again_trelvani ':' -- "$cli" copy --source "$src" --dest "$work/d1" --mode 0 --quiet
  measure again_rsync ':' -- rsync -a "$src/" "$work/d3/"
  [ $have_rclone = 0 ] || measure again_rclone ':' -- "${rclone_copy[@]}" "$src" "$work/d4"
  # 3. a test run after 1 % changed; each tool's copy of the unchanged tree is kept, so that every run
  # of 3b starts from the same state.
  rm -rf "$work/d2"
  for d in d1 d3 d4; do [ ! -d "$work/$d" ] || mv "$work/$d" "$work/$d.base"; done
  touch_tree "$src"
  measure test_trelvani ':' -- "$cli" test --source "$src" --dest "$work/d1.base" --mode 0 --quiet
  measure test_rsync ':' -- rsync -a -n "$src/" "$work/d3.base/"
  # 3b. the copy of the same change, onto a fresh copy of the unchanged state for each run
  measure touched_trelvani 'rm -rf "$work/d1"; cp -a "$work/d1.base" "$work/d1"' -- "$cli" copy --source "$src" --dest "$work/d1" --mode 0 --quiet
  measure touched_rsync 'rm -rf "$work/d3"; cp -a "$work/d3.base" "$work/d3"' -- rsync -a "$src/" "$work/d3/"
  [ $have_rclone = 0 ] || measure touched_rclone 'rm -rf "$work/d4"; cp -a "$work/d4.base" "$work/d4"' -- "${rclone_copy[@]}" "$src" "$work/d4"
  rm -rf "$work"/d[1-4] "$work"/d[1-4].base "$src"
  rows+=("$(row 1 "first copy, $small_files files in $small_folders folders, vs \`cp -a\`" copy_trelvani copy_cp "≤ 1.0")")
  rows+=("$(row 1 "first copy, vs \`rsync -a\`" copy_trelvani copy_rsync "≤ 0.7")")
  [ $have_rclone = 0 ] || rows+=("$(row 1 "first copy, vs \`rclone copy\`" copy_trelvani copy_rclone "")")
  rows+=("$(row 2 "same run again, nothing changed, vs \`rsync -a\`" again_trelvani again_rsync "≤ 0.8")")
  [ $have_rclone = 0 ] || rows+=("$(row 2 "same run again, vs \`rclone copy\`" again_trelvani again_rclone "")")
  rows+=("$(row 3 "test run after 1 % changed, vs \`rsync -a -n\`" test_trelvani test_rsync "≤ 0.8")")
  rows+=("$(row 3 "copy of the same 1 % (new content and time), vs \`rsync -a\`" touched_trelvani touched_rsync "")")
  [ $have_rclone = 0 ] || rows+=("$(row 3 "copy of the same 1 %, vs \`rclone copy\`" touched_trelvani touched_rclone "")")

  # 4. one big file
  mkdir -p "$src" "$work/big1" "$work/big2" "$work/big3"
  head -c $((big_mib * 1024 * 1024)) /dev/urandom >"$src/gross.bin"
  measure big_trelvani 'rm -rf "$work/big1"; mkdir "$work/big1"' -- "$cli" copy --source "$src" --dest "$work/big1" --mode 1 --no-verify --quiet
  measure big_cp 'rm -f "$work/big2/gross.bin"' -- cp "$src/gross.bin" "$work/big2/gross.bin"
  measure big_trelvani_verify 'rm -rf "$work/big3"; mkdir "$work/big3"' -- "$cli" copy --source "$src" --dest "$work/big3" --mode 1 --verify --quiet
  rm -rf "$src" "$work/big1" "$work/big2" "$work/big3"
  rows+=("$(row 4 "one $big_mib MiB file, vs \`cp\`" big_trelvani big_cp "≤ 1.1")")
  rows+=("$(row 4 "the same with \`--verify\`, vs without" big_trelvani_verify big_trelvani "≤ 2.2")")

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
  measure copy_many_rsync 'rm -rf "$work/full_rsync"' -- rsync -a "$src/" "$work/full_rsync/"
  reps=$saved_reps
  measure table_only ':' -- "$cli" test --source "$src" --dest "$work/full" --quiet
  # 8. the same many files, nothing changed: a copy run and a test run against rsync's
  measure again_many ':' -- "$cli" copy --source "$src" --dest "$work/full" --quiet
  measure again_many_rsync ':' -- rsync -a "$src/" "$work/full_rsync/"
  measure test_many_rsync ':' -- rsync -a -n "$src/" "$work/full_rsync/"
  rm -rf "$work/full" "$work/full_rsync" "$work/empty" "$work/none" "$work/nothing" "$src"
  per_file=$(awk "BEGIN{printf \"%.0f\", (${rss[table_only]} - ${rss[baseline]}) * 1024 / $many_files}")
  per_file_report=$(awk "BEGIN{printf \"%.0f\", (${rss[collect_1]} - ${rss[baseline]}) * 1024 / $many_files}")
  rows+=("$(row 5 "collection (test run, empty destination), $many_files files, 4 patterns vs 1" collect_4 collect_1 "≤ 1.5")")
  rows+=("| 6 | peak memory per file of the table, $many_files files | $per_file B | | | ≤ 400 B |")
  rows+=("| 7 | peak memory of a copy run of $many_files files (report line per file), vs \`rsync -a\` | $(cell copy_many) | $(cell copy_many_rsync) | $(ratio copy_many copy_many_rsync) | < 80 MB |")
  rows+=("$(row 8 "$many_files files, same run again, nothing changed, vs \`rsync -a\`" again_many again_many_rsync "≤ 0.8")")
  rows+=("$(row 8 "$many_files files, test run, nothing changed, vs \`rsync -a -n\`" table_only test_many_rsync "≤ 0.8")")

  # 9. a million tiny files: first copy and the same run again, each tool's copy made and checked
  # before the next one's (two trees at a time on the medium, not five)
  need_inodes=$((huge_files * 2 + huge_folders * 2 + 1000))
  need_kib=$((huge_files * 2 * 5)) # a block of 4 KiB per file, and the folders
  free_inodes=$(df --output=iavail "$work" | tail -1 | tr -d ' ')
  free_kib=$(df --output=avail -k "$work" | tail -1 | tr -d ' ')
  if [ "$huge_files" -gt 0 ] && { [ "$free_inodes" = "-" ] || [ "$free_inodes" -ge "$need_inodes" ]; } && [ "$free_kib" -ge "$need_kib" ]; then
    mkdir -p "$src"
    python3 "$repo/bench/make_tree.py" "$src" "$huge_files" "$huge_folders" 1 200
    measure huge_trelvani 'rm -rf "$work/h"; mkdir "$work/h"' -- "$cli" copy --source "$src" --dest "$work/h" --mode 0 --quiet
    measure huge_again_trelvani ':' -- "$cli" copy --source "$src" --dest "$work/h" --mode 0 --quiet
    rm -rf "$work/h"
    measure huge_cp 'rm -rf "$work/h"' -- cp -a "$src" "$work/h"
    rm -rf "$work/h"
    measure huge_rsync 'rm -rf "$work/h"' -- rsync -a "$src/" "$work/h/"
    measure huge_again_rsync ':' -- rsync -a "$src/" "$work/h/"
    rm -rf "$work/h"
    if [ $have_rclone = 1 ]; then
      measure huge_rclone 'rm -rf "$work/h"' -- "${rclone_copy[@]}" "$src" "$work/h"
      measure huge_again_rclone ':' -- "${rclone_copy[@]}" "$src" "$work/h"
      rm -rf "$work/h"
    fi
    rm -rf "$src"
    rows+=("$(row 9 "first copy, $huge_files files of 1-200 B in $huge_folders folders, vs \`cp -a\`" huge_trelvani huge_cp "")")
    rows+=("$(row 9 "the same, vs \`rsync -a\`" huge_trelvani huge_rsync "")")
    [ $have_rclone = 0 ] || rows+=("$(row 9 "the same, vs \`rclone copy\`" huge_trelvani huge_rclone "")")
    rows+=("$(row 9 "$huge_files files, same run again, nothing changed, vs \`rsync -a\`" huge_again_trelvani huge_again_rsync "")")
    [ $have_rclone = 0 ] || rows+=("$(row 9 "the same, vs \`rclone copy\`" huge_again_trelvani huge_again_rclone "")")
  else
    echo "bench: $huge_files files need $need_inodes inodes and $need_kib KiB in $work: left out" >&2
    rows+=("| 9 | $huge_files tiny files: left out ($need_inodes inodes and $need_kib KiB needed, $free_inodes and $free_kib free) | | | | |")
  fi
  rm -rf "$work"

  {
    echo "## $work ($fs)"
    echo
    echo "| # | measurement | trelvani-cli | peer | ratio | goal |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    echo
    echo "Peak memory with a report line per file (collection run) $per_file_report B per file; empty run ${rss[baseline]} KiB."
    echo
  } >>"$out"
done
work=""
echo "bench: results in $out" >&2
cat "$out"
