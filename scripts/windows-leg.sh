#!/usr/bin/env bash
# The Windows leg of CI (called by scripts/test.sh after the Linux presets): Qt for Windows built
# once from Debian's source into a cache outside the work tree (scripts/windows-qt.sh), then the
# core, the exporter, pxdump and the desktop program cross built with mingw-w64 (preset
# "windows"); the tests, the window's Qt Test programs and the export check against the Linux
# build (build/release) run under wine in a prefix of its own inside the build folder, with no
# display; the MSI is built, installed, upgraded and removed under wine. Ends with the zip package.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
windows_start=$(date +%s)

echo "=== windows: Qt"
PMX_WINDOWS_QT=$(bash scripts/windows-qt.sh | tail -1)
export PMX_WINDOWS_QT

echo "=== windows build"
export WINEPREFIX=$PWD/build/windows/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p build/windows
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  (DISPLAY='' wineboot -i >build/windows/wineboot.log 2>&1) &  # made meanwhile; ~35 s, mostly waiting
  wineboot_pid=$!
fi
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --build --preset windows --target msi
if [[ -n ${wineboot_pid:-} ]]; then
  wait "$wineboot_pid"
  DISPLAY='' wineserver -w
fi
echo "=== windows tests"
ctest --preset windows -j "$jobs"
bash scripts/windows-export-check.sh build/release build/windows
bash scripts/windows-msi-check.sh build/release build/windows
(cd build/windows && cpack -G ZIP >/dev/null && echo "windows package: build/windows/$(ls -t ./*.zip | head -1 | sed 's|^\./||')")
echo "windows installer: build/windows/$(cd build/windows && ls -t ./*.msi | head -1 | sed 's|^\./||')"
echo "=== windows leg took $(($(date +%s) - windows_start)) s"
