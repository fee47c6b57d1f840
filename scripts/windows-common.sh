# Sourced by the scripts that run the Windows build under wine: the wine prefix of the build
# folder (made by scripts/windows-leg.sh), quiet, without the .NET and browser installers, and how
# an export file is compared with the Linux build's.

export WINEPREFIX=${WINEPREFIX:-$PWD/${windows:-build/windows}/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# An export file without the value line that follows DATETIME: the measurement's date and time in
# the regional short date and long time format, which each system's locale data lays out in its
# own way.
without_datetime() { awk 'skip { skip = 0; next } { print } /^DATETIME\r?$/ { skip = 1 }' "$1"; }

# True when the two export files are alike but for that line.
same_export() { cmp -s <(without_datetime "$1") <(without_datetime "$2"); }
