#!/usr/bin/env bash
# Installs what is needed, checks that every C++ source follows .clang-format, builds, and runs
# every test: a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer build, the fuzz
# targets' corpus replay (clang), and the Windows build (mingw-w64) with its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "=== format"
# Debian's clang-format 14, the version the tree is formatted with. To mend: clang-format-14 -i FILE.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

for preset in release asan fuzz; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

# Windows: the core, the exporter and pxdump cross built with mingw-w64; the tests and the export
# check run under wine in a prefix of their own inside the build folder (no display needed).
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
