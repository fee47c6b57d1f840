#!/usr/bin/env bash
# The Windows desktop program as a person would use it, under wine on a virtual screen (Xvfb) with
# the real "windows" platform plugin: started on the demo database, the second data set of the
# first engine chosen with the keyboard, exported (Enter, then OK in the folder dialog). Takes a
# picture of the screen after each step and checks the exported file against the Linux build's
# export of the same data set, byte for byte apart from the DATETIME value (each system's locale
# data lays out the date in its own way). A developer's tool, not part of CI.
#
#   scripts/windows-window-run.sh [PICTURES_FOLDER]   (default build/windows/window-run)
# Needs the release and windows builds and the packages xvfb, xdotool, x11-apps and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
shots=$(realpath -m "${1:-build/windows/window-run}")
for tool in Xvfb xdotool xwd /usr/bin/convert; do
  command -v "$tool" >/dev/null || { echo "window-run: $tool is missing (xvfb, xdotool, x11-apps, imagemagick)" >&2; exit 1; }
done
source scripts/windows-common.sh
export LC_ALL=${LC_ALL:-en_GB.UTF-8}
work=$(mktemp -d /tmp/pmx-window-run.XXXXXX)
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wine taskkill /f /im PMX_Velmora_Converter.exe >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=$display
mkdir -p "$shots"
shot() { sleep 2; xwd -root -silent | /usr/bin/convert xwd:- "$shots/$1.png"; echo "window-run: $shots/$1.png"; }

build/release/tools/demo-db/pmx-demo-db "$work/db" --alias-file "$work/unused.ini" >/dev/null
cat >"$work/aliases.ini" <<EOF
[PMX]
PATH=$(wine winepath -w "$work/db" 2>/dev/null | tr -d '\r')
EOF
export PARADOX_ALIAS_FILE=$(wine winepath -w "$work/aliases.ini" 2>/dev/null | tr -d '\r')

wine build/windows/app/PMX_Velmora_Converter.exe >/dev/null 2>&1 &
window=
for _ in $(seq 1 60); do
  window=$(xdotool search --name "PMX to Velmora Converter" 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 1
done
[[ -n $window ]] || { echo "window-run: the window did not appear" >&2; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || true
shot 1-started
# The data-set list has the focus after the start: Down chooses the second data set, Enter
# exports it, and Enter again accepts the folder the dialog offers (VelmoraExport).
xdotool key --window "$window" Down
shot 2-chosen
xdotool key --window "$window" Return
shot 3-folder-dialog
xdotool key Return
shot 4-exported

written=$(ls "$work/db/VelmoraExport" 2>/dev/null || true)
[[ $(wc -w <<<"$written") -eq 1 ]] || { echo "window-run: expected one exported file, found: $written" >&2; exit 1; }
echo "window-run: exported $written"
engine=$(build/release/cli/pmx-velmora-export list --db "$work/db" | awk '/^Engine [0-9]+ /{ print $2; exit }')
dataset=$(build/release/cli/pmx-velmora-export list --db "$work/db" | awk '/^  [0-9]+\t/{ n++; if (n == 2) { print $1; exit } }')
mkdir -p "$work/linux"
build/release/cli/pmx-velmora-export -q export --db "$work/db" --engine "$engine" --dataset "$dataset" --out "$work/linux" >/dev/null
if same_export "$work/linux/$written" "$work/db/VelmoraExport/$written"; then
  echo "window-run: $written is the Linux build's file, byte for byte (DATETIME value aside)"
else
  echo "window-run: $written differs from the Linux build's" >&2
  exit 1
fi
