#!/usr/bin/env bash
# Installs what is needed, checks that every C++ source follows .clang-format, builds, and runs
# every test: a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and the fuzz
# targets' corpus replay (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "=== format"
# Debian's clang-format 14, the version the tree is formatted with; a source whose formatted text
# differs from it fails here. (Its --dry-run --Werror also flags identical text after an inline
# namespace's closing comment, so the texts are compared.) To mend: clang-format-14 -i <file>.
unformatted=()
while IFS= read -r -d '' file; do
  clang-format-14 "$file" | cmp -s - "$file" || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if ((${#unformatted[@]})); then
  echo "format: these files differ from .clang-format (clang-format-14 -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

for preset in release asan fuzz; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
