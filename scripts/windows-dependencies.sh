#!/usr/bin/env bash
# Builds what the Windows program links against (Qt's base module, libjpeg, qpdf) from
# Debian's own source packages with MinGW-w64, into a cache folder outside the clone that later
# runs reuse while the versions match. Prints the cache folder's path on its last line.
# Usage: scripts/windows-dependencies.sh   (TARVELO_WINDOWS_CACHE chooses the cache's parent)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Changing how the dependencies are built changes this, so an old cache is not taken for new.
recipe=1

as_root=()
((EUID == 0)) || as_root=(sudo)

# Debian ships zlib built for MinGW; the rest is built here.
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake ninja-build dpkg-dev qt6-base-dev qt6-base-dev-tools)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
source_list=/etc/apt/sources.list.d/tarvelo-deb-src.sources
lists_are_current=false
if [[ ! -f $source_list ]]; then
    # The same archives and keyring as the binary entries, for source packages.
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${as_root[@]}" tee "$source_list" >/dev/null
    "${as_root[@]}" apt-get update -qq
    lists_are_current=true
fi
if ((${#missing[@]})); then
    $lists_are_current || "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Newest first; an archive may list a version whose files it no longer serves.
source_versions() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -Vru; }
declare -A versions
for source in qt6-base libjpeg-turbo qpdf; do
    versions[$source]="$(source_versions "$source" | tr '\n' ' ')"
done
key="r$recipe-qt${versions[qt6-base]}-z$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)-jpeg${versions[libjpeg-turbo]}-qpdf${versions[qpdf]}"
key="$(echo "$key" | md5sum | cut -c1-16)"
cache="${TARVELO_WINDOWS_CACHE:-/var/cache/tarvelo/windows}/$key"
prefix="$cache/prefix"
if [[ -f $cache/complete ]]; then
    echo "$cache"
    exit 0
fi

work="$cache/work"
mkdir -p "$work" "$prefix"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
       -DCMAKE_PREFIX_PATH="$prefix")
jobs="${TARVELO_WINDOWS_JOBS:-$(nproc)}"
# pkg-config must describe the Windows libraries, never this machine's.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig"
export PKG_CONFIG_PATH=
export PKG_CONFIG_SYSROOT_DIR=
# The Windows DLLs that qpdf's build copies beside its programs are looked up along PATH.
export PATH="$PATH:$prefix/bin:/usr/lib/gcc/x86_64-w64-mingw32/12-posix:/usr/x86_64-w64-mingw32/lib"

fetch_source() {
    local source=$1
    local folder
    folder="$(find "$work" -maxdepth 1 -type d -name "$source-*" | head -1)"
    local version
    for version in ${versions[$source]}; do
        [[ -n $folder ]] && break
        (cd "$work" && apt-get source -qq "$source=$version" >/dev/null 2>&1) || continue
        folder="$(find "$work" -maxdepth 1 -type d -name "$source-*" | head -1)"
    done
    [[ -n $folder ]] || { echo "no source of $source could be fetched" >&2; exit 1; }
    echo "$folder"
}

configure_with_cmake() {
    local name=$1 source_dir=$2
    shift 2
    [[ -d $source_dir ]] || exit 1
    cmake -S "$source_dir" -B "$work/build-$name" "${cross[@]}" "$@" >"$work/$name-configure.log"
}

build_with_cmake() {
    local name=$1
    configure_with_cmake "$@"
    cmake --build "$work/build-$name" -j "$jobs" >"$work/$name-build.log"
    cmake --install "$work/build-$name" >"$work/$name-install.log"
}

if [[ ! -f $prefix/lib/libjpeg.dll.a ]]; then
    # Without SIMD: its assembler (nasm) is not needed, and qpdf decodes few JPEGs.
    build_with_cmake jpeg "$(fetch_source libjpeg-turbo)" -DWITH_SIMD=OFF -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF
fi

if [[ ! -f $prefix/lib/libqpdf.a ]]; then  # the import library of qpdf29.dll
    # qpdf's own crypto: no OpenSSL or GnuTLS to build for Windows. Its AES header relies on a
    # <cstdint> that glibc's headers bring in by the way and MinGW's do not.
    configure_with_cmake qpdf "$(fetch_source qpdf)" -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
        -DBUILD_STATIC_LIBS=OFF -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF \
        -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS="-include cstdint"
    # The library alone: its programs, tests and examples are half of qpdf's build.
    cmake --build "$work/build-qpdf" -j "$jobs" --target libqpdf >"$work/qpdf-build.log"
    for component in lib dev; do
        cmake --install "$work/build-qpdf" --component "$component" >>"$work/qpdf-install.log"
    done
fi

if [[ ! -f $prefix/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake ]]; then
    # Debian's Qt of the same version supplies the tools that run on this machine (moc, uic, rcc).
    # What the program does not use is left out, which roughly halves the build.
    build_with_cmake qtbase "$(fetch_source qt6-base)" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF \
        -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
fi

touch "$cache/complete"
echo "$cache"
