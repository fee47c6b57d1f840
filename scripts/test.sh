#!/usr/bin/env bash
# Installs what is needed, checks that every C++ source follows .clang-format, builds, and runs
# every test: a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer build, the fuzz
# targets' corpus replay (clang), and the Windows build (mingw-w64) with its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --windows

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

# Windows: the core, the exporter and pxdump cross built with mingw-w64, tested under wine.
bash scripts/windows-leg.sh
