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
# include/viq/.
viq_windows_dist() {
    local dist="$1"
    rm -rf "$dist"
    cmake --install build/windows --prefix "$dist"
}
