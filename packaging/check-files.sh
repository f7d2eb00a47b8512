#!/usr/bin/env bash
# Checks the files that make Trelvani an installed desktop program with the tools that read them:
# the desktop entry, the AppStream data, the systemd units, the man page against the CLI's help,
# the bash completion in a real bash, and the icon sizes.
# Usage: check-files.sh PATH/TO/trelvani-cli    Exit 77: a tool is missing (scripts/setup.sh installs them).
set -euo pipefail

cli=$(realpath -e "$1")
here=$(cd "$(dirname "$0")" && pwd)
app_id=de.halvoren.trelvani
completion_lib=/usr/share/bash-completion/bash_completion

for tool in desktop-file-validate appstreamcli systemd-analyze man python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing" >&2
    exit 77
  fi
done
if [ ! -r "$completion_lib" ]; then
  echo "SKIP: $completion_lib is missing (bash-completion)" >&2
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A validator passes only when it says nothing: warnings count as failures too.
quiet_ok() {
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1) || [ -n "$out" ]; then
    fail "$what"
    printf '%s\n' "$out" >&2
  fi
}

echo "desktop entry"
quiet_ok "desktop-file-validate" desktop-file-validate "$here/$app_id.desktop"

echo "AppStream metainfo"
if ! out=$(appstreamcli validate --no-net --strict "$here/$app_id.metainfo.xml" 2>&1); then
  fail "appstreamcli validate"
  printf '%s\n' "$out" >&2
fi
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$here/$app_id.metainfo.xml")
[ "$launchable" = "$app_id.desktop" ] || fail "metainfo launches '$launchable', not $app_id.desktop"

echo "systemd units"
# verify wants the binary of ExecStart and the man page of Documentation= to exist: the copies point
# at the built program and a manual folder with our page.
mkdir -p "$work/units" "$work/man/man1" "$work/runtime"
chmod 700 "$work/runtime"
cp "$here/trelvani-cli.1" "$work/man/man1/"
grep -q '^ExecStart=/usr/bin/trelvani-cli ' "$here/systemd/trelvani-backup@.service" ||
  fail "the service does not start /usr/bin/trelvani-cli"
for unit in "$here"/systemd/trelvani-backup@.*; do
  sed "s|^ExecStart=/usr/bin/trelvani-cli |ExecStart=$cli |" "$unit" >"$work/units/$(basename "$unit")"
done
quiet_ok "systemd-analyze verify" env MANPATH="$work/man" XDG_RUNTIME_DIR="$work/runtime" \
  systemd-analyze verify --user "$work/units/trelvani-backup@.service" "$work/units/trelvani-backup@.timer"

echo "man page"
help=$("$cli" --help)
mapfile -t options < <(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[ "${#options[@]}" -ge 5 ] || fail "found only ${#options[@]} options in trelvani-cli --help"
if ! manual=$(MANWIDTH=80 man --warnings -l "$here/trelvani-cli.1" 2>"$work/man-warnings"); then
  fail "man cannot render trelvani-cli.1"
fi
[ ! -s "$work/man-warnings" ] || { fail "man warns"; cat "$work/man-warnings" >&2; }
manual=${manual//?$'\b'/}
options_section=$(awk '/^OPTIONS/ { on = 1; next } /^[A-Z]/ { on = 0 } on' <<<"$manual")
for option in "${options[@]}"; do
  # An entry of its own: the option opens a tagged paragraph.
  grep -qE -- "^ +$option( |,|$)" <<<"$options_section" || fail "the man page's OPTIONS have no entry for $option"
done

MANWIDTH=80 man --warnings -l "$here/trelvani.1" >/dev/null 2>"$work/window-man-warnings" ||
  fail "man cannot render trelvani.1"
[ ! -s "$work/window-man-warnings" ] || { cat "$work/window-man-warnings" >&2; fail "man warns on trelvani.1"; }

echo "bash completion"
mkdir -p "$work/files/folder"
touch "$work/files/saved.ini" "$work/files/notes.txt"
# The completion runs in a bash of its own, as an interactive shell would load it; bash-completion's
# helpers are not written for set -e.
complete_words() {
  (cd "$work/files" && bash --norc --noprofile -c '
    source "$1"
    source "$2"
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _trelvani_cli trelvani-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort
  ' completion "$completion_lib" "$here/bash-completion/trelvani-cli" trelvani-cli "$@" 2>"$work/completion-errors" |
    tr '\n' ' ')
}
expect_completion() {
  local want=$1 got
  shift
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
  [ ! -s "$work/completion-errors" ] || { fail "completing '$*' printed errors"; cat "$work/completion-errors" >&2; }
}
expect_completion "copy " co
expect_completion "--mode " copy --mo
expect_completion "0 1 2 " copy --mode ""
expect_completion "0 1 2 " test --config x.ini --mode ""
# After "--" each kind of run offers its own options; together they are all of the help's.
recover_only=" --only --test --to --version "
other_only=" --exclude --filter --no-exclude --share --share-user --versions --no-versions "
restore_options=() recover_options=()
for option in "${options[@]}"; do
  [[ $recover_only == *" $option "* ]] || restore_options+=("$option")
  [[ $other_only == *" $option "* ]] || recover_options+=("$option")
done
expect_completion "$(printf '%s ' "${restore_options[@]}")" restore --
expect_completion "$(printf '%s ' "${recover_options[@]}")" recover --
expect_completion "recover restore " re
expect_completion "folder " recover --to ""
expect_completion "folder saved.ini " copy --config ""
expect_completion "folder " copy --dest ""
# A number of days and a run's start are typed, not completed: no file names offered.
[ "$(complete_words copy --versions "")" = "$(complete_words copy --share "")" ] || fail "completing --versions offers words"
[ "$(complete_words recover --version "")" = "$(complete_words copy --share "")" ] || fail "completing --version offers words"
expect_completion "folder notes.txt saved.ini " checksum ""
# schedule: the configurations of the state folder by name, then the words of when.
mkdir -p "$work/state/Halvoren/trelvani"
touch "$work/state/Halvoren/trelvani/"{Fotos.ini,trelvani.ini,notiz.txt}
expect_completion "schedule " sch
[ "$(XDG_CONFIG_HOME=$work/state complete_words schedule "")" = "Fotos " ] ||
  fail "completing schedule does not offer the saved configurations"
expect_completion "--config daily logon off weekly " schedule Fotos ""
expect_completion "fri mon sat sun thu tue wed " schedule Fotos weekly ""
expect_completion "--config daily logon off weekly " schedule --config saved.ini Fotos ""
expect_completion "folder saved.ini " schedule Fotos daily 06:00 --config ""

echo "icons"
python3 - "$here/icons" "$here/../app/icons/trelvani.png" <<'EOF' || fail "icon sizes"
import pathlib, struct, sys

def size(path):
    head = path.read_bytes()[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        sys.exit(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])

icons = pathlib.Path(sys.argv[1])
for n in (16, 22, 24, 32, 48, 64, 128, 256):
    got = size(icons / f"trelvani-{n}.png")
    if got != (n, n):
        sys.exit(f"trelvani-{n}.png is {got[0]}x{got[1]}")
window_icon = pathlib.Path(sys.argv[2])
if window_icon.read_bytes() != (icons / "trelvani-32.png").read_bytes():
    sys.exit(f"{window_icon} is not the 32 px render")
EOF

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all packaging checks passed"
