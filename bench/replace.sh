#!/usr/bin/env bash
# A copy again after 1 % of the files were touched (new content, new time): trelvani-cli copy --mode 0
# against rsync -a of the same change, each with a tree of its own, in turns. Every replaced file must
# reach the disk before its rename; the flushes of a group are made together. With STRACE=1 it also
# counts the flushes of one such run and the time spent in them.
# Usage: bench/replace.sh [WORKDIR]   (default /var/tmp/trelvani-replace)
#        REPS=5 FILES=20000 FOLDERS=2000 CLI=PROGRAM bench/replace.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
reps=${REPS:-5}
files=${FILES:-20000}
folders=${FOLDERS:-2000}
work=${1:-/var/tmp/trelvani-replace}

for tool in rsync /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install rsync time)" >&2; exit 1; }
done
if [ -z "${CLI:-}" ]; then
  echo "bench: building the release program" >&2
  cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANI_TESTS=OFF >/dev/null
  cmake --build "$repo/build-release" --target trelvani-cli >/dev/null
  CLI="$repo/build-release/trelvani-cli"
fi

rm -rf "$work"
mkdir -p "$work"
python3 "$repo/bench/make_tree.py" "$work/src-t" "$files" "$folders" 1024 65536
cp -a "$work/src-t" "$work/src-r"
"$CLI" copy --source "$work/src-t" --dest "$work/dest-t" --mode 0 --quiet >/dev/null
rsync -a "$work/src-r/" "$work/dest-r/"
# The same 1 % of both trees, touched anew before each run.
(cd "$work/src-t" && find . -type f | sort | awk 'NR % 100 == 0') >"$work/touched"
touch_all() { while read -r f; do echo "changed $2" >>"$1/$f"; done <"$work/touched"; }

# One timed run: wall seconds.
timed() { /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>&1 || [ $? -le 1 ]; tail -1 "$work/time"; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

: >"$work/t"
: >"$work/r"
for ((i = 0; i < reps; i++)); do
  sync
  touch_all "$work/src-t" "$i"
  timed "$CLI" copy --source "$work/src-t" --dest "$work/dest-t" --mode 0 --quiet >>"$work/t"
  sync
  touch_all "$work/src-r" "$i"
  timed rsync -a "$work/src-r/" "$work/dest-r/" >>"$work/r"
done
t=$(median <"$work/t")
r=$(median <"$work/r")
fs=$(df --output=fstype "$work" | tail -1)
echo "rerun after $(wc -l <"$work/touched") of $files files touched, $fs, median of $reps:" \
  "trelvani-cli $t s, rsync -a $r s, ratio $(awk "BEGIN{printf \"%.2f\", $t / $r}")"

if [ "${STRACE:-}" = 1 ] && command -v strace >/dev/null; then
  sync
  touch_all "$work/src-t" strace
  strace -f -c -e trace=fsync,fdatasync,syncfs,sync_file_range -o "$work/strace" \
    "$CLI" copy --source "$work/src-t" --dest "$work/dest-t" --mode 0 --quiet >/dev/null || true
  echo "flushes of one run:"
  awk '/fsync|fdatasync|syncfs|sync_file_range/ {print "  " $NF ": " $4 " calls, " $2 " s"}' "$work/strace"
fi
rm -rf "$work"
