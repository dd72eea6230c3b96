#!/usr/bin/env bash
# Builds what the Windows program links against (Qt's base module, libjpeg, qpdf) from
# Debian's own source packages with MinGW-w64, into a cache folder outside the clone that later
# runs reuse while the versions match. Prints the cache folder's path on its last line.
# Usage: scripts/windows-dependencies.sh   (TARVELO_WINDOWS_CACHE chooses the cache's parent)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/windows-common.sh"
# Changing how the dependencies are built changes this, so an old cache is not taken for new.
recipe=3

# Debian ships zlib built for MinGW; the rest is built here.
install_packages g++-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake ninja-build dpkg-dev qt6-base-dev qt6-base-dev-tools

if reuse_cache qt-qpdf "r$recipe-z$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)" qt6-base libjpeg-turbo qpdf; then
    echo "$cache"
    exit 0
fi
mkdir -p "$work" "$prefix"
use_windows_pkg_config
# The Windows DLLs that qpdf's build copies beside its programs are looked up along PATH.
export PATH="$PATH:$prefix/bin:/usr/lib/gcc/$host/12-posix:/usr/$host/lib"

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
    # On Windows the DLL, its import library and the CMake package fall outside qpdf's named
    # components; its "lib" component holds only the MinGW DLLs that its programs would be given,
    # which are not built here (the program ships its own).
    for component in Unspecified dev; do
        cmake --install "$work/build-qpdf" --component "$component" >>"$work/qpdf-install.log"
    done
fi

if [[ ! -f $prefix/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake ]]; then
    # Debian's Qt of the same version supplies the tools that run on this machine (moc, uic, rcc).
    # Only what the program and its Windows tests load is built: Core, Gui, Widgets, Network (its
    # local sockets), Concurrent and Test, the Windows platform plugin (and the offscreen one the
    # tests ask for) and the Windows Vista style that the portable folder ships. Left out beyond
    # the modules never linked: the Direct2D platform plugin (a second build of the Windows one;
    # Direct2D itself stays, as Gui's DirectWrite font database is built with it), OpenGL and its
    # widgets (the window paints with the raster engine), TLS, HTTP, proxies and name lookups, the
    # image format plugins (the program's pictures are PNG, built into Gui), touch input over the
    # network, and the widgets, dialogs and styles that the window and its message boxes never show.
    # Qt 6.4's compatibility code for Widgets includes QToolBar and QMenuBar whatever the features,
    # so the main window, its tool bars and menu bar stay.
    # Qt is compiled at -O1 (Core and Gui would otherwise take -O3): that takes a quarter off the
    # longest build of a cold cache, and the program's heavy work runs in qpdf and Ghostscript,
    # which keep -O2.
    unused_features=(sql dbus printsupport xml vulkan tabletevent openssl schannel ssl networklistmanager
        http networkproxy socks5 dnslookup udpsocket networkdiskcache topleveldomain sspi gssapi
        direct2d1_1 opengl gif ico jpeg tuiotouch
        graphicsview graphicseffect mdiarea dockwidget toolbox statusbar
        calendarwidget datetimeedit dial lcdnumber splashscreen wizard fontdialog colordialog fontcombobox
        errormessage keysequenceedit undoview columnview datawidgetmapper treewidget tablewidget
        listwidget commandlinkbutton textbrowser filedialog scroller splitter style_fusion style_stylesheet)
    left_out=("${unused_features[@]/#/-DFEATURE_}")
    build_with_cmake qtbase "$(fetch_source qt6-base)" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DINPUT_opengl=no \
        -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG -O1" \
        -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG -O1" \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        "${left_out[@]/%/=OFF}"
fi

touch "$cache/complete"
echo "$cache"
