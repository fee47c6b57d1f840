#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Idempotent: when all
# packages are present it installs nothing. With --windows it also makes sure that Qt for Windows
# is built (scripts/windows-qt.sh: once per machine, into a cache outside the work tree).
#
#   scripts/setup.sh [--windows]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build git          # toolchain (GCC 12 on Debian 12)
  libgtest-dev libgmock-dev                      # core tests
  libbenchmark-dev                               # benchmarks
  qt6-base-dev qt6-base-dev-tools libgl-dev      # desktop program and its Qt Test
  pxlib-dev                                      # independent Paradox implementation, tests only
  clang libclang-rt-14-dev                       # libFuzzer target
  clang-format-14                                # the source format check
  fonts-liberation fontconfig                    # metric-compatible stand-ins for Arial/Tahoma
  xvfb xauth                                     # a real window for screenshots, when wanted
  locales                                        # regional settings in tests
  help2man                                       # the exporter's man page, made from its --help
  libcli11-dev                                   # the exporter's command line
  mingw-w64 g++-mingw-w64-x86-64-posix           # the Windows build (cross compilers)
  wine wine64                                    # runs the Windows build's tests
  dpkg-dev                                       # unpacks Debian's Qt source for the Windows build
  wixl msitools                                  # makes the Windows installer; inspects it in the tests
)

# Qt for Windows is built from Debian's own qt6-base source package, which apt fetches only with a
# deb-src entry for the system's suite. One is added, from the same mirror, when none exists.
add_source_entry() {
  local list=/etc/apt/sources.list.d/pmx-deb-src.sources
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then return 1; fi
  [[ $(id -u) -eq 0 ]] || return 1
  local codename mirror
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(grep -rhsE '^URIs:' /etc/apt/sources.list.d/debian.sources | head -1 | awk '{ print $2 }')
  cat >"$list" <<SOURCES
Types: deb-src
URIs: ${mirror:-http://deb.debian.org/debian}
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
}
source_added=no
if add_source_entry; then source_added=yes; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})) || [[ $source_added == yes ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if ((${#missing[@]})); then apt-get install -y -qq --no-install-recommends "${missing[@]}"; fi
fi

# A German locale lets the tests check a ',' decimal separator and a day.month.year date; the
# Windows tests run under wine in German and British English, and a golden file in Polish (wine
# takes its regional settings, ANSI code page and file-name encoding from the locale).
wanted_locales=(de_DE en_GB en_US pl_PL)
if [[ $(id -u) -eq 0 ]]; then
  missing_locales=()
  for l in "${wanted_locales[@]}"; do
    locale -a 2>/dev/null | grep -qi "^$l\.utf8$" || missing_locales+=("$l")
  done
  if ((${#missing_locales[@]})); then
    for l in "${missing_locales[@]}"; do sed -i "s/^# *$l.UTF-8 UTF-8/$l.UTF-8 UTF-8/" /etc/locale.gen; done
    locale-gen >/dev/null
  fi
fi

if [[ ${1:-} == --windows ]]; then
  bash scripts/windows-qt.sh
fi
