#!/usr/bin/env bash
# Installs what is needed, builds, generates the demo database once (with an alias file of its
# own, so no system setting is touched), and runs the program's main job on it: the desktop
# window when there is a display, otherwise a headless export of the demo's first data set.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target PMX_Velmora_Converter pmx-velmora-export pmx-demo-db manual

demo="$root/demo"
export PARADOX_ALIAS_FILE="$demo/aliases.ini"
if [[ ! -f "$demo/db/MeanData.DB" || ! -f "$PARADOX_ALIAS_FILE" ]]; then
  echo "Generating the demo database in $demo/db"
  build/release/tools/demo-db/pmx-demo-db "$demo/db" --alias-file "$PARADOX_ALIAS_FILE"
fi

listing=$(build/release/cli/pmx-velmora-export list)
echo "$listing"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  # The window looks for its manual in the working folder, where the build made it.
  cd "$root/build/release/docs"
  exec "$root/build/release/app/PMX_Velmora_Converter"
fi

echo "No display: exporting the demo's first data set headless."
engine=$(awk '/^Engine [0-9]+ /{print $2; exit}' <<<"$listing")
dataset=$(awk '/^  [0-9]+\t/{print $1; exit}' <<<"$listing")
mkdir -p "$demo/export"
build/release/cli/pmx-velmora-export export --engine "$engine" --dataset "$dataset" --out "$demo/export"
