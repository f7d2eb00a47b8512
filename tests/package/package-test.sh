#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks it, installs it with apt, uses both installed
# programs as a user would, and removes it again with every package the install pulled in:
#   package-test.sh BUILD_FOLDER
# Exit 77 (skipped) when not run as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: installs a package system-wide, needs root; skipped" >&2
  exit 77
fi
for tool in cpack dpkg-shlibdeps lintian apt-get desktop-file-validate appstreamcli systemd-analyze man; do
  command -v "$tool" >/dev/null || "$root/scripts/setup.sh"
done

fail() {
  echo "package-test: $*" >&2
  exit 1
}

work=$(mktemp -d /tmp/trelvani-package.XXXXXX)
before=$work/packages-before
dpkg-query -W -f='${Package}\n' | sort >"$before"
app_pid=
cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  # The machine as it was: the program's package and whatever its install brought along.
  local added
  added=$(comm -13 "$before" <(dpkg-query -W -f='${Package}\n' | sort))
  if [ -n "$added" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $added >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

deb=$("$root/scripts/package.sh" "$build" | tail -n 1)
[ -f "$deb" ] || fail "no package built"
echo "package-test: built $deb"

# Debian's own checks: no error of lintian.
lintian --fail-on error --allow-root "$deb" || fail "lintian found errors in $deb"

dpkg-query -W trelvani >/dev/null 2>&1 && fail "trelvani is installed already; remove it first"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt could not install $deb"
}

# The installed files are whole and valid.
desktop=$(dpkg -L trelvani | grep '^/usr/share/applications/.*\.desktop$')
metainfo=$(dpkg -L trelvani | grep '^/usr/share/metainfo/.*\.xml$')
desktop-file-validate "$desktop" || fail "$desktop is not valid"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || {
  cat "$work/appstream.log" >&2
  fail "$metainfo is not valid"
}
for unit in /usr/lib/systemd/user/trelvani-backup@.service /usr/lib/systemd/user/trelvani-backup@.timer; do
  [ -f "$unit" ] || fail "$unit is missing"
done
# The user manager's checks want a runtime folder of the user's own.
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user /usr/lib/systemd/user/trelvani-backup@.service \
  /usr/lib/systemd/user/trelvani-backup@.timer || fail "the systemd units do not verify"
for page in trelvani trelvani-cli; do
  MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" >"$work/man.txt" 2>"$work/man.err" ||
    fail "man cannot render $page.1.gz"
  [ -s "$work/man.err" ] && { cat "$work/man.err" >&2; fail "$page.1.gz renders with warnings"; }
  grep -q "^NAME" "$work/man.txt" || fail "$page.1.gz renders empty"
done
[ -f /usr/share/icons/hicolor/48x48/apps/trelvani.png ] || fail "no menu icon"
[ -f /usr/share/bash-completion/completions/trelvani-cli ] || fail "no bash completion"
# The share route's worker program, where the programs look for it; started by hand it only says what it is.
helper=/usr/libexec/trelvani/trelvani-smb
[ -x "$helper" ] || fail "no $helper"
rc=0
"$helper" </dev/null >/dev/null 2>&1 || rc=$?
[ $rc -eq 2 ] || fail "$helper started without its socket ended with $rc, not 2"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ "$(command -v "$exec_name")" = /usr/bin/trelvani ] || fail "the menu entry starts $exec_name, not the installed program"

# A user without anything of ours: a private home.
home=$work/home
mkdir -p "$home/Quelle/Unterordner" "$home/Stick"
printf 'Hallo' >"$home/Quelle/Brief.txt"
printf 'eins' >"$home/Quelle/Unterordner/Liste €.txt"
as_user() {
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen "$@"
}

# The CLI from PATH copies a tree and writes its report.
as_user trelvani-cli copy --source "$home/Quelle" --dest "$home/Stick" --quiet >"$work/cli.out" ||
  fail "trelvani-cli copy failed: $(cat "$work/cli.out")"
copied=$home/Stick$home/Quelle
[ "$(cat "$copied/Unterordner/Liste €.txt")" = eins ] || fail "the copy is not in $copied"
[ -f "$home/Stick/Tolvrin.txt" ] || fail "no report in the destination"
as_user trelvani-cli checksum "$home/Quelle/Brief.txt" | grep -q 'Brief.txt$' || fail "trelvani-cli checksum"

# The window program starts and makes its per-user state folder (only the user may enter it), since
# nothing beside an installed program is writable.
as_user trelvani >"$work/app.log" 2>&1 &
app_pid=$!
state=$home/.config/Halvoren/trelvani
for _ in $(seq 100); do
  [ -d "$state" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "trelvani ended at start"; }
[ "$(stat -c %a "$state" 2>/dev/null)" = 700 ] || fail "trelvani made no private state folder $state"
[ ! -e /usr/bin/trelvani.ini ] || fail "trelvani wrote beside the installed program"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# Removed again: nothing of the program is left.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq trelvani >/dev/null 2>&1 || fail "apt could not remove trelvani"
dpkg-query -W trelvani >/dev/null 2>&1 && fail "trelvani is still installed"
for gone in /usr/bin/trelvani /usr/bin/trelvani-cli "$helper" "$desktop" /usr/lib/systemd/user/trelvani-backup@.service; do
  [ ! -e "$gone" ] || fail "$gone is left after the removal"
done
echo "package-test: built, checked, installed, used and removed $(basename "$deb")"
