# What the scripts that build Windows dependencies from Debian's source packages share; sourced,
# never run. The caller sets `work` (where sources are unpacked and built), `prefix` (where they
# are installed) and `versions` (an associative array: source package → its versions, newest
# first) before it fetches or builds.

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host=x86_64-w64-mingw32
jobs="${TARVELO_WINDOWS_JOBS:-$(nproc)}"
as_root=()
((EUID == 0)) || as_root=(sudo)

# Installs the packages named that are missing, and makes apt list Debian's source packages: the
# same archives and keyring as the binary entries.
install_packages() {
    local package missing=() lists_are_current=false
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    local source_list=/etc/apt/sources.list.d/tarvelo-deb-src.sources
    if [[ ! -f $source_list ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${as_root[@]}" tee "$source_list" >/dev/null
        "${as_root[@]}" apt-get update -qq
        lists_are_current=true
    fi
    if ((${#missing[@]})); then
        $lists_are_current || "${as_root[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# Newest first; an archive may list a version whose files it no longer serves.
source_versions() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -Vru; }

declare -A versions
# Reads the versions of the source packages named into `versions`, and sets `cache`, `work` and
# `prefix` to a folder named NAME-<key>, keyed by those versions and by WHAT_ELSE (the recipe and
# anything else the build depends on). True when an earlier run completed that folder.
# Usage: reuse_cache NAME WHAT_ELSE SOURCE...
reuse_cache() {
    local name=$1 key=$2 source
    shift 2
    for source in "$@"; do
        versions[$source]="$(source_versions "$source" | tr '\n' ' ')"
        key+="-$source${versions[$source]}"
    done
    cache="${TARVELO_WINDOWS_CACHE:-/var/cache/tarvelo/windows}/$name-$(echo "$key" | md5sum | cut -c1-16)"
    work="$cache/work"
    prefix="$cache/prefix"
    [[ -f $cache/complete ]]
}

# pkg-config must describe the Windows libraries, never this machine's.
use_windows_pkg_config() {
    export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig"
    export PKG_CONFIG_PATH=
    export PKG_CONFIG_SYSROOT_DIR=
}

# Prints the unpacked source folder of a Debian source package, fetching it the first time, and
# records the version it got (for a source offer).
fetch_source() {
    local source=$1
    local folder
    folder="$(find "$work" -maxdepth 1 -type d -name "$source-*" | head -1)"
    local version
    for version in ${versions[$source]}; do
        [[ -n $folder ]] && break
        (cd "$work" && apt-get source -qq "$source=$version" >/dev/null 2>&1) || continue
        echo "$version" >"$work/$source.version"
        folder="$(find "$work" -maxdepth 1 -type d -name "$source-*" | head -1)"
    done
    [[ -n $folder ]] || { echo "no source of $source could be fetched" >&2; exit 1; }
    echo "$folder"
}

configure_with_cmake() {
    local name=$1 source_dir=$2
    shift 2
    [[ -d $source_dir ]] || exit 1
    cmake -S "$source_dir" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        "$@" >"$work/$name-configure.log"
}

build_with_cmake() {
    local name=$1
    configure_with_cmake "$@"
    cmake --build "$work/build-$name" -j "$jobs" >"$work/$name-build.log"
    cmake --install "$work/build-$name" >"$work/$name-install.log"
}
