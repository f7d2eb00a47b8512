#!/usr/bin/env bash
# Builds Trelvani and runs every test (GUI tests offscreen, no display needed); then builds the tests
# again under the address and undefined-behaviour sanitizers and runs them with leak checks; then builds
# the suites in which a run's thread works beside the calling one under the thread sanitizer and runs them;
# last cross-builds the Windows programs and their tests with mingw-w64 against a Qt for Windows of the
# project's own (built once per machine, see scripts/qt-windows.sh) and runs the tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# On a machine without that Qt its build takes most of an hour: it runs beside the Linux stages, at a lower
# priority, and the Windows stage waits for it.
qt_log=$(mktemp)
nice -n 10 "$root/scripts/qt-windows.sh" >"$qt_log" 2>&1 &
qt_job=$!
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure --timeout 300 -j "$(nproc)"

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
(cd "$root" && cmake --preset asan -DTRELVANI_WERROR=$werror >/dev/null)
cmake --build "$root/build-asan"
cd "$root/build-asan"
# Any finding ends the test that made it; leaks are checked at every test's exit. The fuzz runs have
# sanitizers of their own, and the package is built from the plain build only.
# Sanitized programs run several times slower: the bounds on how long a window or caller waits stretch.
export TRELVANI_TEST_TIME_FACTOR=3
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure --timeout 600 -j "$(nproc)" -E '^(.*Fuzz|PackageInstall)$'

# The engine's and the command line's suites and the window's run commands (the target tsan_suites and
# the pattern in tsan-suites.txt, see tests/CMakeLists.txt); the first race ends the test that found it.
(cd "$root" && cmake --preset tsan -DTRELVANI_WERROR=$werror >/dev/null)
cmake --build "$root/build-tsan" --target tsan_suites
cd "$root/build-tsan"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp \
  ctest --output-on-failure --timeout 600 -j "$(nproc)" --no-tests=error -R "$(cat tsan-suites.txt)"

unset TRELVANI_TEST_TIME_FACTOR

# The Windows programs and their tests (tests/win32/), each test program under Wine in the build folder's
# own prefix; one wineserver serves them all and ends with the stage.
if ! wait "$qt_job"; then
  cat "$qt_log" >&2
  exit 1
fi
qt_windows=$(tail -n 1 "$qt_log")
rm -f "$qt_log"
(cd "$root" && cmake --preset windows -DTRELVANI_WERROR=$werror -DTRELVANI_QT_WINDOWS="$qt_windows" >/dev/null)
cmake --build "$root/build-windows"
cd "$root/build-windows"
wine_folder="$root/build-windows/wine"
"$root/tests/win32/wine-prefix.sh" "$wine_folder"
export WINEPREFIX="$wine_folder/prefix"
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
/usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null || true
ctest --output-on-failure --timeout 600 -j "$(nproc)" --no-tests=error
