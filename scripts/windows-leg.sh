#!/usr/bin/env bash
# The Windows leg of CI (called by scripts/test.sh after the Linux presets): the core, the exporter
# and pxdump cross built with mingw-w64 (preset "windows"); the tests and the export check against
# the Linux build (build/release) run under wine in a prefix of its own inside the build folder,
# with no display. Ends with the zip package.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "=== windows build"
windows_start=$(date +%s)
export WINEPREFIX=$PWD/build/windows/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p build/windows
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  (DISPLAY='' wineboot -i >build/windows/wineboot.log 2>&1) &  # made meanwhile; ~35 s, mostly waiting
  wineboot_pid=$!
fi
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
if [[ -n ${wineboot_pid:-} ]]; then
  wait "$wineboot_pid"
  DISPLAY='' wineserver -w
fi
echo "=== windows tests"
ctest --preset windows -j "$jobs"
bash scripts/windows-export-check.sh build/release build/windows
(cd build/windows && cpack -G ZIP >/dev/null && echo "windows package: build/windows/$(ls -t ./*.zip | head -1 | sed 's|^\./||')")
echo "=== windows leg took $(($(date +%s) - windows_start)) s"
