# SPDX-License-Identifier: MIT
# The Windows legs of the scripts: 32-bit DLLs for Windows 2000, XP and
# 2003 (build/windows) and 64-bit ones for Windows XP x64 and Server 2003 x64
# (build/windows-x64), cross-built with Debian's mingw-w64 (win32 thread
# model) and tested under Wine. Sourced after common.sh.

# What cross-building needs, tests included (GoogleTest as sources).
# lld-link makes the MSVC import libraries. clang and LLVM's tools stand in
# for Visual C++ in the tests of its callers, and the windows preset, which
# builds the tests, does not configure without them. mandoc renders the
# manual pages into the HTML manual of the Windows install.
viq_need_windows_build_packages() {
    viq_need_packages g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 \
        g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 googletest lld clang llvm mandoc
}

# What running the Windows tests needs as well: Wine, whose 32-bit part
# comes from the i386 architecture, and its 64-bit part.
viq_need_windows_test_packages() {
    viq_need_windows_build_packages
    viq_need_packages wine wine32:i386 wine64
}

# viq_windows_dist BUILD DIR: installs the Windows build BUILD (windows or
# windows-x64) into DIR: the DLLs and viqmsg.exe in bin/; the MSVC (.lib)
# and GNU (.dll.a) import libraries, the .def files, the CMake package and
# the .pc files in lib/; the headers in include/viq/. The images are
# stripped of their symbol tables, which no Windows loader or caller reads:
# 82 KB a DLL becomes 15 KB.
viq_windows_dist() {
    local build="$1" dist="$2"
    rm -rf "$dist"
    cmake --install "build/$build" --prefix "$dist" --strip
}

# The Python that runs the Wine launcher: the interpreter itself, not a
# version manager's shim in front of it, which costs about 100 ms a run.
viq_python() {
    if [ -z "${VIQ_PYTHON:-}" ]; then
        VIQ_PYTHON="$(python3 -c 'import sys; print(sys.executable)')"
    fi
    echo "$VIQ_PYTHON"
}

# viq_wine_root BUILD: the folder of the build tree BUILD (a Windows build
# under build/) where the launcher (cmake/viq_wine.py) keeps its Wine
# prefixes, the same the build's tests use. A full path, so that a program
# can run in a folder of its own.
viq_wine_root() {
    echo "$VIQ_ROOT/build/$1/wine"
}

# viq_wine ARCH VERSION PROGRAM [ARGUMENT...]: runs a Windows program under
# Wine in a prefix of the architecture ARCH (win32: the windows build's,
# win64: the windows-x64 build's) reporting itself as VERSION (win2k, winxp,
# winxp64 or win2003), through the same launcher as the tests, and returns
# its status. The prefix's Wine server stays for the next program;
# viq_wine_stop ends it.
viq_wine() {
    local arch="$1" version="$2" build=windows
    shift 2
    [ "$arch" = win32 ] || build=windows-x64
    "$(viq_python)" "$VIQ_ROOT/cmake/viq_wine.py" run wine "$(viq_wine_root "$build")" \
        "$arch" "$version" "$@"
}

# viq_wine_stop [BUILD...]: ends the Wine servers of the prefixes of the
# Windows builds BUILD (default: both), and every Windows program still
# running in them.
viq_wine_stop() {
    local build
    [ $# -gt 0 ] || set -- windows windows-x64
    for build in "$@"; do
        "$(viq_python)" "$VIQ_ROOT/cmake/viq_wine.py" stop wine "$(viq_wine_root "$build")"
    done
}

# viq_wine_retries BUILD [clear]: says how many Wine failures of the build
# BUILD were run once more, and which; with clear, forgets them.
viq_wine_retries() {
    "$(viq_python)" "$VIQ_ROOT/cmake/viq_wine.py" retries "$(viq_wine_root "$1")" ${2:+"$2"}
}
