#!/usr/bin/env bash
# Builds Qt 6 for Windows (mingw-w64) from Debian's own qt6-base source, the same version as the host's Qt,
# into a cache folder outside the clone, once per machine. Prints the folder Qt is installed in
# (with --folder, only names it).
#
# Only what the programs use is built: Core, Gui, Widgets, Network (TLS through Schannel, no OpenSSL) and Test,
# with the windows and offscreen platform plugins. The host's moc, rcc and uic do the code generation.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${TRELVANI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelvani}

host_version=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || true)
if [ -z "$host_version" ]; then
  echo "qt-windows: the host's Qt 6 is missing (run scripts/setup.sh first)" >&2
  exit 1
fi

options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
  # Gui builds its DirectWrite font database only with Direct2D, the windows plugin uses it without: GDI's it is
  # (Qt's default on Windows anyway)
  -DFEATURE_directwrite3=OFF
  -DFEATURE_openssl=OFF -DFEATURE_schannel=ON
  # the source package leaves out the tablet library's headers
  -DFEATURE_tabletevent=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF
)
patch_file=$here/scripts/qt-windows-no-opengl.sed

# Qt's libraries use the compiler's run-time libraries as DLLs (one C++ run time for Qt and the programs).
# The compilers and find rules of cmake/mingw-w64.cmake without its -static and Qt lookup: written here, so that
# the cache key changes only with what Qt is built with, not with every edit of the project's toolchain.
toolchain() {
  cat <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}

# The folder's name changes with the version, the options and the patch, so a changed recipe builds anew.
key=$({
  echo "$host_version"
  printf '%s\n' "${options[@]}"
  cat "$patch_file"
  toolchain
} | sha256sum | cut -c1-12)
upstream=${host_version%%+*}
prefix=$cache/qt-$upstream-mingw-w64-$key

# --folder: only name the folder, built or not.
if [ "${1:-}" = --folder ]; then
  echo "$prefix"
  exit 0
fi

# Qt's own German texts are the host's file of the same version (the source package has no translations).
finish() {
  if [ ! -f "$prefix/translations/qtbase_de.qm" ]; then
    mkdir -p "$prefix/translations"
    cp /usr/share/qt6/translations/qtbase_de.qm /usr/share/qt6/translations/qt_de.qm "$prefix/translations/"
  fi
  echo "$prefix"
  exit 0
}

[ -f "$prefix/.complete" ] && finish

mkdir -p "$cache"
exec 9>"$cache/qt-windows.lock"
# Another run building the same Qt: wait for it, then use its result.
flock 9
[ -f "$prefix/.complete" ] && finish

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# apt-get source needs a source entry; it mirrors the machine's own Debian entries.
if ! apt-get source --print-uris -qq "qt6-base=$host_version" >/dev/null 2>&1; then
  list=/etc/apt/sources.list.d/trelvani-deb-src.sources
  echo "qt-windows: adding $list" >&2
  sed -n '/^Types:/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
    sed 's/^Types:.*/Types: deb-src/' | "${sudo_cmd[@]}" tee "$list" >/dev/null
  if [ ! -s "$list" ]; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      "${sudo_cmd[@]}" tee "$list" >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

work=$cache/qt-build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
# apt checks the files against the signed archive index; dpkg-source checks them against the .dsc
# and applies Debian's patches.
echo "qt-windows: getting qt6-base $host_version" >&2
apt-get source -qq "qt6-base=$host_version" >&2
src=$(find "$work" -maxdepth 1 -type d -name 'qtbase*' -o -maxdepth 1 -type d -name 'qt6-base*' | head -n 1)
[ -n "$src" ] || { echo "qt-windows: no source folder" >&2; exit 1; }

# The windows plugin guards two uses of desktop OpenGL only by dynamicgl: without OpenGL they must go.
window_cpp=$src/src/plugins/platforms/windows/qwindowswindow.cpp
before=$(grep -c 'QT_CONFIG(dynamicgl)' "$window_cpp" || true)
sed -i -f "$patch_file" "$window_cpp"
after=$(grep -c 'QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)' "$window_cpp" || true)
if [ "$before" -ne 2 ] || [ "$after" -ne 2 ]; then
  echo "qt-windows: the OpenGL guards in $window_cpp are not as expected ($before, $after)" >&2
  exit 1
fi

echo "qt-windows: building into $prefix (30 to 50 minutes on two cores)" >&2
toolchain >"$work/mingw-w64.cmake"
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { grep -B2 -A20 'FAILED' "$work/build.log" | head -n 80 >&2; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; exit 1; }
touch "$prefix/.complete"
cd "$cache"
rm -rf "$work"
finish
