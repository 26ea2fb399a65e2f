# SPDX-License-Identifier: MIT
# The Windows leg of the scripts: 32-bit DLLs for Windows 2000, XP and 2003,
# cross-built with Debian's mingw-w64 (win32 thread model) and tested under
# Wine. Sourced after common.sh.

# What cross-building needs, tests included (GoogleTest as sources).
# lld-link makes the MSVC import libraries. clang and LLVM's tools stand in
# for Visual C++ in the tests of its callers, and the windows preset, which
# builds the tests, does not configure without them.
viq_need_windows_build_packages() {
    viq_need_packages g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 googletest lld clang llvm
}

# What running the Windows tests needs as well: Wine, whose 32-bit part
# comes from the i386 architecture.
viq_need_windows_test_packages() {
    viq_need_windows_build_packages
    viq_need_packages wine wine32:i386
}

# viq_windows_dist DIR: installs the Windows build into DIR: the DLLs and
# viqmsg.exe in bin/; the MSVC (.lib) and GNU (.dll.a) import libraries, the
# .def files, the CMake package and the .pc files in lib/; the headers in
# include/viq/. The images are stripped of their symbol tables, which no
# Windows loader or caller reads: 82 KB a DLL becomes 15 KB.
viq_windows_dist() {
    local dist="$1"
    rm -rf "$dist"
    cmake --install build/windows --prefix "$dist" --strip
}

# The Wine prefixes of the Windows build, one a Windows version, and the list
# of Wine's own failures that were run once more. The tests use the same.
# Full paths, so that a program can run in a folder of its own.
VIQ_WINE_PREFIXES="$VIQ_ROOT/build/windows/wine"
VIQ_WINE_RETRIES="$VIQ_WINE_PREFIXES/retries.log"

# viq_wine VERSION PROGRAM [ARGUMENT...]: runs a Windows program under Wine
# reporting itself as VERSION (win2k, winxp or win2003), through the same
# door as the tests (cmake/viq_wine.py), and returns its status. The
# prefix's Wine server stays for the next program; viq_wine_stop ends it.
viq_wine() {
    local version="$1"
    shift
    python3 "$VIQ_ROOT/cmake/viq_wine.py" run wine "$VIQ_WINE_PREFIXES/$version" "$version" \
        "$VIQ_WINE_RETRIES" "$@"
}

# viq_wine_stop: ends the Wine servers of the build's prefixes, and every
# Windows program still running in them.
viq_wine_stop() {
    local prefix
    for prefix in "$VIQ_WINE_PREFIXES"/*/; do
        [ -d "$prefix" ] && python3 "$VIQ_ROOT/cmake/viq_wine.py" stop wine "$prefix"
    done
}

# viq_wine_retries: says how many Wine failures were run once more since the
# list was last emptied (rm -f "$VIQ_WINE_RETRIES"), and which.
viq_wine_retries() {
    local count=0
    [ -f "$VIQ_WINE_RETRIES" ] && count=$(wc -l <"$VIQ_WINE_RETRIES")
    echo "Wine failures run once more: $count"
    [ "$count" -eq 0 ] || sed 's/^/  /' "$VIQ_WINE_RETRIES"
}
