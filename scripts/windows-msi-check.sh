#!/usr/bin/env bash
# The Windows installer under wine, as an IT department would use it: installed per machine with
# `msiexec /i ... /qn`; the installed files, Start-menu shortcut and "Apps and features" entry are
# checked; the installed desktop program starts from its folder on the demo database and the
# installed exporter exports it (the files as the Linux build's, the DATETIME value aside); an MSI
# of a newer version upgrades it in place; `msiexec /x ... /qn` removes every installed file and
# leaves the user's alias file, error log and export files alone.
#
#   scripts/windows-msi-check.sh [LINUX_BUILD [WINDOWS_BUILD]]   (default build/release, build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/release}
windows=${2:-build/windows}
source scripts/windows-common.sh
unset DISPLAY
export LC_ALL=en_GB.UTF-8

version=$(sed -n 's/^project(PMX_Velmora_Converter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
msi=$windows/pmx-velmora-converter-$version-win64.msi
wxs=$windows/msi/pmx-velmora-converter.wxs
[[ -f $msi && -f $wxs ]] || { echo "msi-check: $msi not built (target msi)" >&2; exit 1; }

work=$(mktemp -d /tmp/pmx-msi-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, counts a failure
  local what=$1
  shift
  if "$@"; then
    echo "  ok: $what"
  else
    echo "  FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
win() { wine "$@" 2>/dev/null | tr -d '\r'; }
winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

drive_c=$WINEPREFIX/drive_c
installed="$drive_c/Program Files/PMX_Velmora_Converter"
# The Start menu of all users; wine keeps it in the user's profile.
shortcut_name="Start Menu/Programs/PMX to Velmora Converter.lnk"
shortcut_there() { compgen -G "$drive_c/ProgramData/Microsoft/Windows/$shortcut_name" >/dev/null ||
  [[ -n $(find "$drive_c/users" -path "*/$shortcut_name" 2>/dev/null) ]]; }
expected_files=$'Instruction Manual for PMX_Velmora_Converter.pdf\nLICENSE.txt\nPMX_Velmora_Converter.exe\nREADME.txt\npmx-velmora-export.exe'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$wxs")
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }'; }
display_version() { win reg query "$uninstall_key\\$1" /v DisplayVersion | awk '/DisplayVersion/ { print $NF }'; }

# The user's own files, made before the installation and expected untouched by it.
"$linux/tools/demo-db/pmx-demo-db" "$work/db" --alias-file "$work/unused.ini" >/dev/null
db=$(winpath "$work/db")
appdata=$(win cmd /c echo %APPDATA% | tail -1)
user_alias="$(wine winepath -u "$appdata" 2>/dev/null | tr -d '\r')/pmx/aliases.ini"
mkdir -p "$work/out" "$work/out-de" "$work/linux" "$(dirname "$user_alias")"

echo "=== msi: install $msi"
first_code=$(product_code "$msi")
check "msiexec /i exits 0" win msiexec /i "$(winpath "$msi")" /qn
check "the installed files are the five of the package" \
  test "$(cd "$installed" 2>/dev/null && LC_ALL=C ls)" == "$expected_files"
check "the Start-menu shortcut \"PMX to Velmora Converter\" is there" shortcut_there
check "the shortcut starts the program in the install folder (where F1 finds the manual)" \
  bash -c "msiinfo export '$msi' Shortcut | tr -d '\r' | awk -F'\t' '\$3 == \"PMX to Velmora Converter\" && \$12 == \"INSTALLFOLDER\" && \$5 ~ /PMX_Velmora_Converter.exe\$/' | grep -q ."
check "\"Apps and features\" lists version $version" test "$(display_version "$first_code")" == "$version"
check "the UpgradeCode is the package's fixed one" \
  test "$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" { print $2 }')" == "{$upgrade_code}"

echo "=== msi: the installed programs"
exporter="C:\\Program Files\\PMX_Velmora_Converter\\pmx-velmora-export.exe"
check "the installed exporter saves the alias in %APPDATA%\\pmx" \
  bash -c "wine '$exporter' alias set PMX '$db' >/dev/null 2>&1 && grep -q '^PATH=' '$user_alias'"
check "the installed exporter exports the demo database" \
  bash -c "wine '$exporter' -q export --all --out '$(winpath "$work/out")' >/dev/null 2>&1"
LC_ALL=en_GB.UTF-8 "$linux/cli/pmx-velmora-export" -q export --all --db "$work/db" --out "$work/linux" >/dev/null
same_exports() {
  [[ $(cd "$work/linux" && LC_ALL=C ls) == "$(cd "$work/out" && LC_ALL=C ls)" && -n $(ls "$work/out") ]] || return 1
  local name
  for name in $(cd "$work/linux" && ls); do
    same_export "$work/linux/$name" "$work/out/$name" || return 1
  done
}
check "its files are the Linux build's, byte for byte (DATETIME value aside)" same_exports
# The desktop program from its install folder, offscreen: its window's creation makes the default
# export folder beside the tables. The test ends it.
rm -rf "$work/db/VelmoraExport"
# (wine hands a program no QT_ variable: the platform comes as an option)
(cd "$installed" && timeout 120 wine ./PMX_Velmora_Converter.exe -platform offscreen >/dev/null 2>&1 &)
started=no
for _ in $(seq 1 90); do
  if [[ -d $work/db/VelmoraExport ]]; then started=yes; break; fi
  sleep 1
done
check "the installed desktop program starts on the demo database" test $started == yes
wine taskkill /f /im PMX_Velmora_Converter.exe >/dev/null 2>&1 || true
wineserver -w || true
# A report in the error log: the exporter under ',' regional settings writes some.
LC_ALL=de_DE.UTF-8 wine "$exporter" -q export --all --out "$(winpath "$work/out-de")" >/dev/null 2>&1 || true
localappdata=$(win cmd /c echo %LOCALAPPDATA% | tail -1)
user_log="$(wine winepath -u "$localappdata" 2>/dev/null | tr -d '\r')/pmx/errlog.txt"
check "the error log is in %LOCALAPPDATA%\\pmx" test -s "$user_log"
user_files=("$user_alias" "$user_log" "$work/out"/*)
sums_before=$(sha256sum "${user_files[@]}")

echo "=== msi: upgrade to a newer version"
newer_version=$(awk -F. -v OFS=. '{ $3 = $3 + 1; print }' <<<"$version")
newer=$work/pmx-velmora-converter-$newer_version-win64.msi
(cd "$windows/msi/stage" && wixl --arch x64 -D Version="$newer_version" -o "$newer" "$(realpath "$OLDPWD/$wxs")")
newer_code=$(product_code "$newer")
check "msiexec /i of $newer_version exits 0" win msiexec /i "$(winpath "$newer")" /qn
check "\"Apps and features\" lists $newer_version" test "$(display_version "$newer_code")" == "$newer_version"
check "the entry of $version is gone" bash -c "! wine reg query '$uninstall_key\\$first_code' >/dev/null 2>&1"
check "the installed files are still the five" test "$(cd "$installed" 2>/dev/null && LC_ALL=C ls)" == "$expected_files"
check "the upgraded exporter runs" bash -c "wine '$exporter' --version 2>/dev/null | grep -q ."

echo "=== msi: remove"
check "msiexec /x exits 0" win msiexec /x "$(winpath "$newer")" /qn
check "no installed file is left" bash -c "! ls -A '$installed' 2>/dev/null | grep -q ."
shortcut_gone() { ! shortcut_there; }
check "the shortcut is gone" shortcut_gone
check "the entry in \"Apps and features\" is gone" bash -c "! wine reg query '$uninstall_key\\$newer_code' >/dev/null 2>&1"
check "the alias file, the error log and the export files are untouched" \
  test "$(sha256sum "${user_files[@]}")" == "$sums_before"
rm -rf "$(dirname "$user_alias")" "$(dirname "$user_log")"

if ((failures)); then
  echo "msi-check: $failures checks failed" >&2
  exit 1
fi
echo "msi-check: every check passed"
