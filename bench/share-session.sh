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

# rclone, where installed, talks to the same smbd through its own SMB client (an on-the-fly remote, no
# config file). Its password goes in obscured, through the environment only: not on disk, not in argv.
have_rclone=0
if command -v rclone >/dev/null; then
  have_rclone=1
  export RCLONE_CONFIG=/dev/null RCLONE_SMB_HOST=127.0.0.1 RCLONE_SMB_PORT=$port RCLONE_SMB_USER=$TRELVANI_SMB_USER
  RCLONE_SMB_PASS=$(rclone obscure - <"$TRELVANI_SMB_PASSWORD_FILE")
  export RCLONE_SMB_PASS
fi
rclone_share=":smb:${TRELVANI_SMB_URL##*/}"

local_dir=$(mktemp -d /var/tmp/trelvani-share-bench.XXXXXX)
trap 'rm -rf "$local_dir"' EXIT
src="$local_dir/src"
python3 "$repo/bench/make_tree.py" "$src" "$files" "$folders" 1024 65536
# A backup's files are older than the run; the copy learns from such a file whether the share keeps a
# file's time through a rename (a time of the last minute could not tell it from a new stamp).
find "$src" -type f -exec touch -d '2 days ago' {} +

# The copy through the program's own SMB route (--share): the password on standard input only.
route_cli() {
  "$cli" "$@" --share "$TRELVANI_SMB_URL" --share-user "$TRELVANI_SMB_USER" <"$TRELVANI_SMB_PASSWORD_FILE"
}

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

# count_calls LABEL CMD...: per file of one run, the system calls that reach the share (a path or a
# descriptor on it: each is a round trip), by name, and all system calls of the process (strace -f).
declare -A calls=()
count_calls() {
  local label=$1; shift
  strace -f -y -qq -o "$local_dir/strace" "$@" >/dev/null 2>&1 || true
  calls[$label]=$(grep -F "smb-share:" "$local_dir/strace" | sed -E 's/^[0-9]+ +//' | grep -v '^<\.\.\.' |
    sed -E 's/\(.*//' | sort | uniq -c |
    sort -rn | awk -v n="$files" '{ total += $1; list = list sprintf("%s%s %.1f", (list ? ", " : ""), $2, $1 / n) }
      END { printf "%.1f on the share (%s)", total / n, list }')
  calls[$label]="${calls[$label]}; $(awk -v n="$files" 'END { printf "%.1f in all", NR / n }' "$local_dir/strace")"
}

# count_requests LABEL CMD...: per file of one run, the requests gvfsd-smb sent to the server for it
# (strace of the daemon's writes to smbd, decoded by smb_requests.py).
declare -A requests=()
count_requests() {
  local label=$1; shift
  local daemon tracer
  # This session's daemon: the one whose runtime folder is ours.
  for daemon in $(pgrep -x gvfsd-smb); do
    grep -qsz "^XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR\$" "/proc/$daemon/environ" && break
    daemon=
  done
  [ -n "$daemon" ] || return 0
  strace -f -qq -xx -s 80 -e trace=writev -o "$local_dir/smb" -p "$daemon" &
  tracer=$!
  sleep 1
  "$@" >/dev/null 2>&1 || true
  sleep 0.5
  kill "$tracer"; wait "$tracer" 2>/dev/null || true
  requests[$label]=$(python3 "$repo/bench/smb_requests.py" "$local_dir/smb" "$files")
}

# timed CMD...: runs CMD, prints its wall time in seconds (an exit status above 1 ends the benchmark).
timed() {
  local start end rc=0
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$local_dir/err" || rc=$?
  end=$(date +%s%N)
  [ $rc -le 1 ] || { echo "bench: $* failed ($rc)"; cat "$local_dir/err"; exit 1; } >&2
  awk "BEGIN{printf \"%.2f\", ($end - $start) / 1e9}"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END{print a[int((NR + 1) / 2)]}'; }

# The first copy, paired: trelvani-cli, cp -a and rclone (its default transfers in flight) in turn onto
# fresh folders, the ratios taken run by run (the share's speed drifts from minute to minute); then the
# same copy again with nothing changed. rclone's folder d5 is the same as "$share/d5" through GVfs.
declare -A pair_ratio=() rclone_ratio=()
for w in $workers; do
  export TRELVANI_COPY_WORKERS=$w
  own=() peer=() ratios=() rc_times=() rc_ratios=()
  for ((r = 0; r < reps; r++)); do
    rm -rf "$share/d1" "$share/d2" "$share/d5"; mkdir "$share/d1"
    a=$(timed "$cli" copy --source "$src" --dest "$share/d1" --mode 0 --quiet)
    b=$(timed cp -a "$src" "$share/d2")
    own+=("$a") peer+=("$b") ratios+=("$(awk "BEGIN{printf \"%.2f\", $a / $b}")")
    if [ $have_rclone = 1 ]; then
      c=$(timed rclone copy "$src" "$rclone_share/d5")
      rc_times+=("$c") rc_ratios+=("$(awk "BEGIN{printf \"%.2f\", $a / $c}")")
    fi
  done
  wall[copy_trelvani_$w]=$(median "${own[@]}")
  wall[copy_cp_$w]=$(median "${peer[@]}")
  pair_ratio[$w]=$(median "${ratios[@]}")
  printf '  first copy, %s in flight: %s s, cp -a %s s, ratios %s\n' "$w" "${own[*]}" "${peer[*]}" "${ratios[*]}" >&2
  if [ $have_rclone = 1 ]; then
    wall[copy_rclone_$w]=$(median "${rc_times[@]}")
    rclone_ratio[$w]=$(median "${rc_ratios[@]}")
    printf '  the same against rclone copy: rclone %s s, ratios %s\n' "${rc_times[*]}" "${rc_ratios[*]}" >&2
  fi
  measure "again_trelvani_$w" ':' -- "$cli" copy --source "$src" --dest "$share/d1" --mode 0 --quiet
done
unset TRELVANI_COPY_WORKERS
# The same through the program's own SMB route, paired with rclone the same way, for each number of
# files in flight.
declare -A route_ratio=()
for w in $workers; do
  export TRELVANI_COPY_WORKERS=$w
  route_own=() route_rc=() route_ratios=()
  for ((r = 0; r < reps; r++)); do
    rm -rf "$share/d4" "$share/d5"; mkdir "$share/d4"
    a=$(timed route_cli copy --source "$src" --dest "$share/d4" --mode 0 --quiet)
    route_own+=("$a")
    if [ $have_rclone = 1 ]; then
      c=$(timed rclone copy "$src" "$rclone_share/d5")
      route_rc+=("$c") route_ratios+=("$(awk "BEGIN{printf \"%.2f\", $a / $c}")")
    fi
  done
  wall[copy_route_$w]=$(median "${route_own[@]}")
  printf '  first copy through the own SMB route, %s in flight: %s s; rclone %s s, ratios %s\n' "$w" "${route_own[*]}" "${route_rc[*]:-}" "${route_ratios[*]:-}" >&2
  [ $have_rclone = 0 ] || { wall[copy_rclone_route_$w]=$(median "${route_rc[@]}"); route_ratio[$w]=$(median "${route_ratios[@]}"); }
done
unset TRELVANI_COPY_WORKERS
measure again_route ':' -- route_cli copy --source "$src" --dest "$share/d4" --mode 0 --quiet
# The copy on the server itself must be the source's: the same names, contents and times.
diff -r "$src" "$share/d4${src}" >/dev/null || { echo "bench: the route's copy differs from the source" >&2; exit 1; }
[ $have_rclone = 0 ] || measure again_rclone ':' -- rclone copy "$src" "$rclone_share/d5"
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
    TRELVANI_COPY_WORKERS=$w count_calls "first copy, trelvani-cli, $w" "$cli" copy --source "$src" --dest "$share/d1" --mode 0 --quiet
    TRELVANI_COPY_WORKERS=$w count_calls "again, trelvani-cli, $w" "$cli" copy --source "$src" --dest "$share/d1" --mode 0 --quiet
  done
  rm -rf "$share/d2"
  count_calls "first copy, cp -a" cp -a "$src" "$share/d2"
  for w in $workers; do
    rm -rf "$share/d1"; mkdir "$share/d1"
    TRELVANI_COPY_WORKERS=$w count_requests "first copy, trelvani-cli, $w" "$cli" copy --source "$src" --dest "$share/d1" --mode 0 --quiet
  done
  rm -rf "$share/d2"
  count_requests "first copy, cp -a" cp -a "$src" "$share/d2"
  count_calls "again, rsync -a" rsync -a "$src/" "$share/d3/"
fi
if [ "$with_strace" = 1 ] && command -v strace >/dev/null; then
  rm -rf "$share/d4"; mkdir "$share/d4"
  count_requests "first copy, trelvani-cli through its own SMB route (GVfs sees none of it)" route_cli copy --source "$src" --dest "$share/d4" --mode 0 --quiet
fi
rm -rf "$share/d1" "$share/d2" "$share/d3" "$share/d4" "$share/d5"
gio mount -u "$TRELVANI_SMB_URL" >/dev/null 2>&1 || true

{
  echo "# Benchmark on the loopback SMB share $(date -u +%Y-%m-%dT%H:%MZ)"
  echo
  echo "- machine: $(nproc) cores, kernel $(uname -r); smbd $(smbd --version | cut -d' ' -f2) on 127.0.0.1, GVfs FUSE client"
  echo "- $files files of 1-64 KiB in $folders folders; medians of $reps runs (wall time); the first copy paired with cp -a, run for run"
  echo
  echo "| measurement | trelvani-cli | peer | ratio |"
  echo "|---|---|---|---|"
  for w in $workers; do
    echo "| first copy, $w in flight, vs \`cp -a\` (median of the pairs' ratios) | ${wall[copy_trelvani_$w]} s | ${wall[copy_cp_$w]} s | ${pair_ratio[$w]} |"
    echo "| again, nothing changed, $w in flight, vs \`rsync -a\` | ${wall[again_trelvani_$w]} s | ${wall[again_rsync]} s | $(ratio "again_trelvani_$w" again_rsync) |"
    if [ $have_rclone = 1 ]; then
      echo "| first copy, $w in flight, vs \`rclone copy\` over its own SMB client (median of the ratios) | ${wall[copy_trelvani_$w]} s | ${wall[copy_rclone_$w]} s | ${rclone_ratio[$w]} |"
      echo "| again, nothing changed, $w in flight, vs \`rclone copy\` | ${wall[again_trelvani_$w]} s | ${wall[again_rclone]} s | $(ratio "again_trelvani_$w" again_rclone) |"
    fi
  done
  for w in $workers; do
    echo "| first copy through the program's own SMB route (\`--share\`), $w in flight | ${wall[copy_route_$w]} s | | |"
  done
  echo "| again, nothing changed, through the route, vs \`rsync -a\` | ${wall[again_route]} s | ${wall[again_rsync]} s | $(ratio again_route again_rsync) |"
  if [ $have_rclone = 1 ]; then
    for w in $workers; do
      echo "| first copy through the route, $w in flight, vs \`rclone copy\` (median of the ratios) | ${wall[copy_route_$w]} s | ${wall[copy_rclone_route_$w]} s | ${route_ratio[$w]} |"
    done
    echo "| again through the route vs \`rclone copy\` | ${wall[again_route]} s | ${wall[again_rclone]} s | $(ratio again_route again_rclone) |"
  fi
  echo
  if [ ${#calls[@]} -gt 0 ]; then
    echo "System calls per file (strace -f -y; worker counts after the program's name):"
    echo
    for label in "${!calls[@]}"; do echo "- $label: ${calls[$label]}"; done | sort
    echo
  fi
  if [ ${#requests[@]} -gt 0 ]; then
    echo "Requests to the server per file (gvfsd-smb's writes to smbd, SMB2 commands):"
    echo
    for label in "${!requests[@]}"; do echo "- $label: ${requests[$label]}"; done | sort
    echo
  fi
} >"$out"
