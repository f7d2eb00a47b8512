#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Trelvani need.
# Quiet and quick when everything is there already.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-dev
  # GUI toolkit (Widgets, Network, Test, moc/rcc, offscreen and xcb platform plugins)
  qt6-base-dev
  qt6-translations-l10n # Qt's own texts (standard buttons, file dialogs, key names) in German
  # tests
  googletest libgtest-dev
  # the update check's tests: a test CA made with openssl, a loopback HTTPS server in Python
  openssl python3
  ca-certificates # the host's CA bundle, from which Wine builds the trusted roots of its Schannel
  # fonts: without them every glyph is a box, umlauts included
  fonts-dejavu-core
  fonts-wine # Tahoma and MS Sans Serif, the fonts the forms are laid out in (loaded from Wine's folder)
  # the engine's tests on real FUSE media: a FAT image (fusefat, mkfs.vfat) and a slow passthrough folder (fusepy)
  fusefat dosfstools python3-fusepy
  # network drives through GVfs (GIO), and the loopback SMB server of their tests
  libglib2.0-dev libglib2.0-bin gvfs gvfs-backends gvfs-fuse fuse3 dbus dbus-bin samba
  # the login check beside a share that is mounted already
  libsmbclient-dev
  # schedules and desktop notices: the user's systemd manager and the session bus through sd-bus
  libsystemd-dev
  # opening reports, folders and web pages; the Debian package (dpkg-shlibdeps) and its check
  xdg-utils dpkg-dev lintian
  # the form state store's password key: QtKeychain (which loads libsecret at run time), libsodium;
  # its tests run gnome-keyring as the Secret Service on a private session bus
  qtkeychain-qt6-dev libsecret-1-0 libsodium-dev gnome-keyring dbus-daemon
  desktop-file-utils appstream systemd man-db groff-base bash-completion # the packaging files' checks
  # the Windows programs: cross-built with mingw-w64 (posix threads), their tests run under Wine
  g++-mingw-w64-x86-64-posix wine64
  nsis # the Windows installer; the installed window program is started on a virtual X display
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
# Samba's package would start a system-wide server on port 445: no service may start while installing.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  made_policy=1
fi
trap '[ "$made_policy" -eq 0 ] || "${sudo_cmd[@]}" rm -f "$policy"' EXIT
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
