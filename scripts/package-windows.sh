#!/usr/bin/env bash
# Packs the Windows programs: a portable zip and an installer (NSIS), both into BUILD_FOLDER/package/.
#   scripts/package-windows.sh BUILD_FOLDER   a Windows build configured with a Qt for Windows
#                                             (scripts/qt-windows.sh, TRELVANI_QT_WINDOWS) and built
# Prints the paths of the zip and the installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: package-windows.sh BUILD_FOLDER}" && pwd)

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
qt=$(cache_value TRELVANI_QT_WINDOWS)
version=$(cache_value CMAKE_PROJECT_VERSION)
compiler=x86_64-w64-mingw32-g++-posix # as cmake/mingw-w64.cmake names it
[ -n "$qt" ] || { echo "package-windows: $build has no Qt for Windows (TRELVANI_QT_WINDOWS)" >&2; exit 1; }
cmake --build "$build" --target trelvani trelvani-cli >/dev/null

out=$build/package
stage=$out/stage
rm -rf "$out"
mkdir -p "$stage"/{platforms,styles,tls,translations}
cp "$build/trelvani.exe" "$build/trelvani-cli.exe" "$stage/"
for lib in Core Gui Widgets Network; do cp "$qt/bin/Qt6$lib.dll" "$stage/"; done
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$qt/plugins/tls/qschannelbackend.dll" "$stage/tls/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$("$compiler" -print-file-name="$dll")" "$stage/"
done
# Qt's own texts (standard buttons, file dialogs) in German: the same version's translations as on Linux.
cp /usr/share/qt6/translations/qtbase_de.qm "$stage/translations/"
cp "$root/packaging/windows/qt.conf" "$stage/"
python3 "$root/cmake/make-ico.py" "$stage/trelvani.ico" "$root"/packaging/icons/trelvani-{16,24,32,48,64,256}.png

# Every DLL a program or plugin loads is either Windows' own (the cross compiler has an import library for
# it, or it is one of the system's API sets) or in the package.
objdump=x86_64-w64-mingw32-objdump
missing=$(
  find "$stage" -name '*.exe' -o -name '*.dll' | while read -r binary; do
    "$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p'
  done | sort -u | while read -r dll; do
    [ -e "$stage/$dll" ] && continue
    lower=${dll,,}
    case "$lower" in api-ms-win-*) continue ;; esac
    [ -e "/usr/x86_64-w64-mingw32/lib/lib${lower%.dll}.a" ] && continue
    echo "$dll"
  done
)
if [ -n "$missing" ]; then
  echo "package-windows: not in the package: $missing" >&2
  exit 1
fi

# The portable zip: one folder, which runs from wherever it is unpacked.
name=Trelvani-$version
rm -rf "$out/$name"
cp -r "$stage" "$out/$name"
(cd "$out" && cmake -E tar cf "trelvani-$version-windows-x64.zip" --format=zip "$name")
rm -rf "$out/${name:?}"

# The installer: its lists of files to install and to remove are made from the stage.
(
  cd "$stage"
  find . -type f | sort | while read -r file; do
    sub=$(dirname "${file#./}")
    [ "$sub" = . ] && sub= || sub="\\$(printf '%s' "$sub" | tr '/' '\\')"
    printf 'SetOutPath "$INSTDIR%s"\nFile "%s"\n' "$sub" "$stage/${file#./}"
  done
  echo 'SetOutPath "$INSTDIR"'
) >"$out/files.nsh"
(
  cd "$stage"
  find . -type f | sort | while read -r file; do
    printf 'Delete "$INSTDIR\\%s"\n' "${file#./}" | tr '/' '\\'
  done
  find . -mindepth 1 -type d | sort -r | while read -r dir; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${dir#./}" | tr '/' '\\'
  done
) >"$out/unfiles.nsh"
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -NOCD -X"!addincludedir $out" \
  -DVERSION="$version" -DSTAGE="$stage" -DSIZE_KB="$size_kb" \
  -DOUTFILE="$out/trelvani-$version-setup.exe" "$root/packaging/windows/trelvani.nsi" >&2
ls "$out"/trelvani-"$version"-windows-x64.zip "$out"/trelvani-"$version"-setup.exe
