#!/usr/bin/env bash
# The measurements of bench/share.sh, run inside the SMB session (TRELVANI_SMB_* set by run-smb-session.sh).
#   share-session.sh CLI OUT REPS FILES FOLDERS STRACE WORKERS
set -euo pipefail
cli=$1 out=$2 reps=$3 files=$4 folders=$5 with_strace=$6 workers=$7
repo=$(cd "$(dirname "$0")/.." && pwd)

{ echo "$TRELVANI_SMB_USER"; echo WORKGROUP; cat "$TRELVANI_SMB_PASSWORD_FILE"; } | gio mount "$TRELVANI_SMB_URL" >/dev/null
port=${TRELVANI_SMB_URL#smb://127.0.0.1:}
port=${port%%/*}
share="$XDG_RUNTIME_DIR/gvfs/smb-share:port=$port,server=127.0.0.1,share=share"
for _ in $(seq 100); do [ -d "$share" ] && break; sleep 0.1; done
[ -d "$share" ] || { echo "bench: the share did not appear at $share" >&2; exit 1; }

local_dir=$(mktemp -d /var/tmp/trelvani-share-bench.XXXXXX)
trap 'rm -rf "$local_dir"' EXIT
src="$local_dir/src"
python3 "$repo/bench/make_tree.py" "$src" "$files" "$folders" 1024 65536

# measure LABEL PREP -- CMD...: the median wall time of $reps runs; PREP runs untimed before each.
declare -A wall
measure() {
  local label=$1 prep=$2; shift 3
  local times=()
  for ((r = 0; r < reps; r++)); do
    eval "$prep"
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$local_dir/err" || {
      local rc=$?; [ $rc -le 1 ] || { echo "bench: $label failed ($rc)"; cat "$local_dir/err"; exit 1; } >&2; }
    end=$(date +%s%N)
    times+=("$(awk "BEGIN{printf \"%.2f\", ($end - $start) / 1e9}")")
  done
  wall[$label]=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END{print a[int((NR + 1) / 2)]}')
  printf '  %-28s %8s s  (%s)\n' "$label" "${wall[$label]}" "${times[*]}" >&2
}
ratio() { awk "BEGIN{printf \"%.2f\", ${wall[$1]} / ${wall[$2]}}"; }

# calls LABEL CMD...: the system calls per file of one run, by name (strace -f -c).
declare -A calls
count_calls() {
  local label=$1; shift
  strace -f -c -o "$local_dir/strace" "$@" >/dev/null 2>&1 || true
  calls[$label]=$(awk -v n="$files" '$NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" {
      c = $4; if ($5 ~ /^[0-9]+$/) e = $5; else e = 0
      printf "%s %.1f%s, ", $NF, c / n, (e > 0 ? sprintf(" (%.1f failed)", e / n) : "") }' \
      <(sort -k4 -n -r "$local_dir/strace" | head -12))
  calls[$label]="${calls[$label]%, }; in all $(awk -v n="$files" '$NF == "total" {printf "%.1f", $4 / n}' "$local_dir/strace")"
}

for w in $workers; do
  export TRELVANI_COPY_WORKERS=$w
  measure "copy_trelvani_$w" 'rm -rf "$share/d1"; mkdir "$share/d1"' -- "$cli" copy --source "$src" --dest "$share/d1" --mode 0 --quiet
  measure "again_trelvani_$w" ':' -- "$cli" copy --source "$src" --dest "$share/d1" --mode 0 --quiet
done
unset TRELVANI_COPY_WORKERS
measure copy_cp 'rm -rf "$share/d2"' -- cp -a "$src" "$share/d2"
# rsync cannot write onto this share (its temporary files fail with "Operation not supported"): the
# copy it compares against is made by cp -a, and rsync only checks it.
# Its check tries to set each file's permission bits, which the share refuses (exit 23): that is its
# work on such a share and counts as done.
rsync_share() {
  local rc=0
  rsync -a "$@" 2>/dev/null || rc=$?
  [ $rc -eq 23 ] || return $rc
}
rm -rf "$share/d3"; cp -a "$src" "$share/d3" 2>/dev/null || true
measure again_rsync ':' -- rsync_share "$src/" "$share/d3/"
if [ "$with_strace" = 1 ] && command -v strace >/dev/null; then
  for w in $workers; do
    rm -rf "$share/d1"; mkdir "$share/d1"
    TRELVANI_COPY_WORKERS=$w count_calls "trelvani_$w" "$cli" copy --source "$src" --dest "$share/d1" --mode 0 --quiet
  done
  rm -rf "$share/d2"
  count_calls cp cp -a "$src" "$share/d2"
fi
rm -rf "$share/d1" "$share/d2" "$share/d3"
gio mount -u "$TRELVANI_SMB_URL" >/dev/null 2>&1 || true

{
  echo "# Benchmark on the loopback SMB share $(date -u +%Y-%m-%dT%H:%MZ)"
  echo
  echo "- machine: $(nproc) cores, kernel $(uname -r); smbd $(smbd --version | cut -d' ' -f2) on 127.0.0.1, GVfs FUSE client"
  echo "- $files files of 1-64 KiB in $folders folders; median of $reps runs (wall time)"
  echo
  echo "| measurement | trelvani-cli | peer | ratio |"
  echo "|---|---|---|---|"
  for w in $workers; do
    echo "| first copy, $w worker(s), vs \`cp -a\` | ${wall[copy_trelvani_$w]} s | ${wall[copy_cp]} s | $(ratio "copy_trelvani_$w" copy_cp) |"
    echo "| again, nothing changed, $w worker(s), vs \`rsync -a\` | ${wall[again_trelvani_$w]} s | ${wall[again_rsync]} s | $(ratio "again_trelvani_$w" again_rsync) |"
  done
  echo
  if [ ${#calls[@]} -gt 0 ]; then
    echo "System calls per file of a first copy (strace -f -c, the most frequent):"
    echo
    for label in "${!calls[@]}"; do echo "- $label: ${calls[$label]}"; done
    echo
  fi
} >"$out"
