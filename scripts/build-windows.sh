#!/usr/bin/env bash
# Builds the Windows program on Debian with MinGW-w64: its dependencies (once; see
# windows-dependencies.sh), then tarvelo.exe and the Windows test executables, then the portable
# folder that the zip and the installer are made from. Prints where they are.
# Usage: scripts/build-windows.sh [build-dir]   (default build-windows/ in the clone)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build-windows}")" # absolute: later steps run in other folders
source "$repo/scripts/windows-common.sh"
install_packages nsis zip binutils-mingw-w64-x86-64 qt6-translations-l10n
cache="$(bash "$repo/scripts/windows-dependencies.sh" | tail -n 1)"
ghostscript="$(bash "$repo/scripts/windows-ghostscript.sh" | tail -n 1)"
prefix="$cache/prefix"

cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DTARVELO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build"

# The folder a Windows user unpacks: the program, every DLL it loads that Windows does not have,
# Qt's platform and style plugins, Qt's translations.
portable="$build/portable/Tarvelo"
rm -rf "$portable"
mkdir -p "$portable"
# tarvelo.com is the same program for command lines (see src/app/CMakeLists.txt).
cp "$build"/{tarvelo.exe,tarvelo.com,tarvelo-pdfwork.exe} "$portable/" # Qt puts Windows programs in the top folder
dll_folders=("$prefix/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
    mkdir -p "$portable/$(dirname "$plugin")"
    cp "$prefix/plugins/$plugin" "$portable/$plugin"
done

# Qt's own texts in the language of Windows, where the program's built-in qt.conf sends Qt to look.
# Debian's catalogues are the same on every platform and of the Qt version built here (both are
# Debian's); the GPL they are under asks for its text and a way to their source beside them.
translations="$portable/translations"
mkdir -p "$translations"
cp /usr/share/qt6/translations/qtbase_*.qm "$translations/"
cp /usr/share/common-licenses/GPL-3 "$translations/GPL-3.txt"
cp /usr/share/doc/qt6-translations-l10n/copyright "$translations/copyright.txt"
sed "s|^@SOURCE@\$|  $(dpkg-query -W -f='${source:Package} ${source:Version}' qt6-translations-l10n)|" \
    "$repo/resources/windows/qt-translations-source.txt" >"$translations/qt-translations-source.txt"

# The DLLs a PE file names, found in the MinGW folders; Windows' own are not among them.
imported_dlls() { x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print $3}'; }
find_dll() {
    local folder
    for folder in "${dll_folders[@]}"; do
        if [[ -f $folder/$1 ]]; then
            echo "$folder/$1"
            return
        fi
    done
}
copy_imports() {
    local dll found
    for dll in $(imported_dlls "$1"); do
        [[ -f $portable/$dll ]] && continue
        found="$(find_dll "$dll")"
        [[ -n $found ]] || continue
        cp "$found" "$portable/"
        copy_imports "$portable/$dll"
    done
}
for binary in "$portable"/*.exe "$portable"/*.com "$portable"/*/*.dll; do
    copy_imports "$binary"
done
# The debugging symbols are most of MinGW's DLLs (libstdc++ is 23 MB with them).
find "$portable" \( -name '*.exe' -o -name '*.com' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
cp "$repo/LICENSE" "$portable/LICENSE.txt"
# Adobe's character collection tables are built into the program; their licence travels with it.
cp "$repo/resources/cidunicode/LICENSE.txt" "$portable/LICENSE-Adobe-character-collections.txt"
# Ghostscript in a folder of its own, with its licence and source offer, where the program looks
# when none is on PATH.
mkdir -p "$portable/ghostscript/bin"
cp -r "$ghostscript/." "$portable/ghostscript/"
mv "$portable/ghostscript/gswin64c.exe" "$portable/ghostscript/bin/"

version="$(sed -n 's/^project(Tarvelo VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
packages="$build/packages"
mkdir -p "$packages"
zip_file="$packages/Tarvelo-$version-windows-x64.zip"
rm -f "$zip_file"
(cd "$(dirname "$portable")" && zip -qr9 "$zip_file" "$(basename "$portable")")

# The uninstaller removes the files listed here, deepest first, and the folders once empty.
removals="$build/packages/removals.nsh"
(cd "$portable" && {
    find . -type f | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|'
}) >"$removals"
installer="$packages/Tarvelo-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DPORTABLE="$portable" -DREMOVALS="$removals" -DOUTFILE="$installer" \
    "$repo/resources/windows/tarvelo.nsi" >/dev/null

echo "Windows program: $portable"
echo "Portable zip:    $zip_file"
echo "Installer:       $installer"
