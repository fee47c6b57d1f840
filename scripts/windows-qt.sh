#!/usr/bin/env bash
# Qt 6 for the Windows build: Debian's own qt6-base source package (the version of the host's Qt,
# whose moc, rcc and uic the cross build uses) cross built with the project's mingw-w64 toolchain,
# static, with only what the desktop program and its tests use: Core, Gui, Widgets, Test, the
# "windows" and "offscreen" platform plugins and the Windows styles.
#
# The result goes into a cache folder outside the work tree, named after the source's version and
# a digest of everything that shapes the build (the configure options, the toolchain file, the
# compiler's version), so a machine that has built it once finds it again:
#
#   ${PMX_QT_CACHE:-${XDG_CACHE_HOME:-~/.cache}/pmx-qt}/qt6-base-<version>-win64-<digest>/
#
# Prints that folder's path (the prefix to give CMake as Qt6_ROOT) as its last line. The download
# is checked against the SHA-256 sums of the source package's .dsc, which apt itself has checked
# against Debian's signed index. Needs a deb-src entry for the Debian suite (scripts/setup.sh
# writes one) and, as root, nothing else; takes about half an hour on two cores the first time.
#
#   scripts/windows-qt.sh [--print-prefix]   (--print-prefix: only print where it would be)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The host's Qt version: the host tools must be of the same one.
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
cache=${PMX_QT_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/pmx-qt}

options=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  # The bundled third-party libraries, never the mingw-w64 packages' DLLs.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF
  -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF
  # Modules the program does not use.
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  # 6.4's Gui builds the DirectWrite 3 font database only with Direct2D, which the plugin would
  # still name: off with it (the default font database is the GDI one either way).
  -DFEATURE_directwrite3=OFF
  -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF -DFEATURE_macdeployqt=OFF
  # The tarball leaves out wintab.h; with OpenGL off, 6.4's plugin must not load it dynamically.
  -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF
)
toolchain=$root/cmake/toolchain-mingw64.cmake
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
digest=$(printf '%s\n' "$version" "$compiler" "${options[@]}" | cat - "$toolchain" | sha256sum | cut -c1-12)
prefix=$cache/qt6-base-$version-win64-$digest

if [[ ${1:-} == --print-prefix ]]; then
  echo "$prefix"
  exit 0
fi
if [[ -f $prefix/.complete ]]; then
  echo "windows-qt: Qt for Windows found in $prefix"
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
echo "windows-qt: building Qt $version for Windows into $prefix (about half an hour on two cores)"
src=$cache/src
mkdir -p "$src"
dsc=$src/qt6-base_$version.dsc
if [[ ! -f $dsc ]]; then
  (cd "$src" && apt-get source --download-only "qt6-base=$version" >"$src/download.log" 2>&1) || {
    cat "$src/download.log" >&2
    echo "windows-qt: could not download the qt6-base source (is there a deb-src entry?)" >&2
    exit 1
  }
fi
# Every file the .dsc lists, against its SHA-256 sum there.
sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc" | while read -r sum size name; do
  actual=$(sha256sum "$src/$name" | cut -d' ' -f1)
  if [[ $actual != "$sum" || $(stat -c %s "$src/$name") != "$size" ]]; then
    echo "windows-qt: $name does not match its checksum in $(basename "$dsc")" >&2
    exit 1
  fi
done

work=$cache/work-$digest
rm -rf "$work"
mkdir -p "$work"
# Debian's patches (security fixes among them) applied, as in Debian's own build.
dpkg-source --no-check -x "$dsc" "$work/source" >"$work/unpack.log"
cmake -S "$work/source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$work/configure.log" 2>&1 || {
  tail -40 "$work/configure.log" >&2
  exit 1
}
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || {
  grep -B5 -A20 -m3 'FAILED:' "$work/build.log" >&2 || tail -40 "$work/build.log" >&2
  exit 1
}
rm -rf "$prefix"
cmake --install "$work/build" >"$work/install.log" 2>&1
rm -rf "$work"
touch "$prefix/.complete"
echo "windows-qt: built in $(($(date +%s) - started)) s"
echo "$prefix"
