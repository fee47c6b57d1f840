#!/usr/bin/env bash
# The Windows exporter (cross built, run under wine) writes the same export files as the Linux
# build from the demo database, byte for byte apart from the line after DATETIME (the measurement's
# date and time in the regional short date and long time format, which each system's locale data
# lays out in its own way). Checked under German and British English regional settings.
#
#   scripts/windows-export-check.sh [LINUX_BUILD [WINDOWS_BUILD]]   (default build/release, build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/release}
windows=${2:-build/windows}
source scripts/windows-common.sh
unset DISPLAY

work=$(mktemp -d /tmp/pmx-windows-export-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

"$linux/tools/demo-db/pmx-demo-db" "$work/db" --alias-file "$work/aliases.ini" >/dev/null
db_windows=$(LC_ALL=en_GB.UTF-8 wine winepath -w "$work/db" 2>/dev/null)


status=0
for locale in de_DE.UTF-8 en_GB.UTF-8; do
  # The Windows run writes into a folder with an umlaut: the exporter takes its UTF-16 command line.
  out_linux=$work/linux-$locale out_windows="$work/windows-$locale Süd"
  mkdir -p "$out_linux" "$out_windows"
  LC_ALL=$locale "$linux/cli/pmx-velmora-export" -q export --all --db "$work/db" --out "$out_linux" >/dev/null
  LC_ALL=$locale wine "$windows/cli/pmx-velmora-export.exe" -q export --all --db "$db_windows" \
    --out "$(LC_ALL=$locale wine winepath -w "$out_windows" 2>/dev/null)" >/dev/null
  linux_files=$(cd "$out_linux" && ls)
  windows_files=$(cd "$out_windows" && ls)
  count=$(wc -l <<<"$linux_files")
  if [[ -z $linux_files || $linux_files != "$windows_files" ]]; then
    echo "$locale: the two builds wrote different files" >&2
    diff <(echo "$linux_files") <(echo "$windows_files") >&2 || true
    status=1
    continue
  fi
  differing=0
  while IFS= read -r name; do
    if ! same_export "$out_linux/$name" "$out_windows/$name"; then
      echo "$locale: $name differs" >&2
      diff <(without_datetime "$out_linux/$name" | cat -A) <(without_datetime "$out_windows/$name" | cat -A) | head -10 >&2
      differing=$((differing + 1))
    fi
  done <<<"$linux_files"
  if ((differing)); then
    status=1
  else
    echo "$locale: $count export files alike (DATETIME value aside)"
  fi
done
exit $status
