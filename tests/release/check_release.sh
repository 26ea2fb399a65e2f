#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: tests/release/check_release.sh DIST VERSION
#
# Uses the release files in DIST as their users do, each unpacked into an
# empty folder and built against from there alone, and fails on the first
# thing that is not as promised:
#   - SHA256SUMS checks, and covers every archive and package;
#   - every archive and package holds the files it must, and no file in any
#     of them names the build's folders or machine;
#   - every carrier of the version says VERSION: viqlib.h's macros, the CMake
#     package's version file, both .pc files, the .so names and SONAMEs, the
#     DLLs' and viqmsg.exe's version resources, viqmsg --version, the
#     packages and the archives' names;
#   - the ZIP: C programs built against its import libraries, with mingw-w64
#     (.dll.a, by hand, through find_package and through pkg-config) and
#     with clang in MSVC mode and lld-link standing in for Visual C++ (.lib),
#     each run under Wine as Windows 2000 beside the ZIP's DLLs alone, and
#     its viqmsg.exe making a message and reading it back;
#   - the tarball: the installed-package consumer built through pkg-config
#     and through find_package, and its viqmsg making a round trip;
#   - the Debian packages: extracted with dpkg-deb -x into a throwaway root,
#     the consumer built and run there both ways, that root's viqmsg making
#     a round trip, and lintian without errors.
# Windows programs run in the Windows build's Wine prefix for Windows 2000.
source "$(dirname "$0")/../../scripts/lib/common.sh"
source "$(dirname "$0")/../../scripts/lib/windows.sh"

dist="$(cd "$1" && pwd)"
version="$2"
major="${version%%.*}"
minor="${version#*.}" && minor="${minor%%.*}"
patch="${version##*.}"

work="$(mktemp -d)"
trap 'viq_wine_stop; rm -rf "$work"' EXIT

fail() {
    echo "release check: $*" >&2
    exit 1
}

expect_equal() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', found '$2'"
}

# expect_files ROOT FILE...: each FILE lies under ROOT.
expect_files() {
    local root="$1" file
    shift
    for file in "$@"; do
        [ -e "$root/$file" ] || [ -L "$root/$file" ] || fail "no $file in $root"
    done
}

# A Windows program under Wine as Windows 2000, through the project's door;
# it runs in the current folder, so that relative file names reach it
# unchanged.
wine_run() {
    viq_wine win2k "$@"
}

# round_trip RUN...: the viqmsg that RUN starts (in the current folder)
# builds a message with a payload of every byte value and parses it back;
# the message and the payload must come back byte for byte.
round_trip() {
    python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) + b"\nend")' >payload.bin
    { printf 'VIQ alpha beta\n' && cat payload.bin; } >expected.bin
    "$@" build alpha beta -p payload.bin -o message.bin
    cmp message.bin expected.bin || fail "$*: the message differs from the one expected"
    "$@" parse message.bin --payload parsed.bin >/dev/null
    cmp parsed.bin payload.bin || fail "$*: the payload read back differs"
    "$@" parse --json message.bin >parsed.json
    python3 - parsed.json <<'EOF' || fail "$*: parse --json reads back other fields"
import base64, json, sys
got = json.load(open(sys.argv[1]))
assert got["first"] == "alpha" and got["second"] == "beta", got
assert base64.b64decode(got["payload"]) == bytes(range(256)) + b"\nend", got
EOF
    rm -f payload.bin expected.bin message.bin parsed.bin parsed.json
}

# check_package STEP PREFIX LIBDIR: a step of the installed-package test
# (tests/package/) on a tree that a release file unpacked.
check_package() {
    cmake -DSTEP="$1" -DPREFIX="$2" -DLIBDIR="$3" -DINCLUDEDIR=include \
        -DWORK_DIR="$work/package-$1-$(basename "$2")" \
        -DCONSUMER_DIR="$VIQ_ROOT/tests/package/consumer" -DGENERATOR="Unix Makefiles" \
        -DC_COMPILER=cc -DCXX_COMPILER=c++ -DPKG_CONFIG=pkg-config -DCONFIG=Release \
        -DVERSION="$version" -DVERSION_MAJOR="$major" \
        -P "$VIQ_ROOT/tests/package/check_package.cmake"
}

# check_header_version INCLUDE_DIR: the macros of viqlib.h, as the
# preprocessor sees them.
check_header_version() {
    local seen
    seen="$(cc -E -P -I"$1" - <<EOF | sed -n 's/^viq_version: //p'
#include <viq/viqlib.h>
#if VIQLIB_VERSION_MAJOR == $major && VIQLIB_VERSION_MINOR == $minor && VIQLIB_VERSION_PATCH == $patch
viq_version: VIQLIB_VERSION
#else
viq_version: VIQLIB_VERSION_MAJOR VIQLIB_VERSION_MINOR VIQLIB_VERSION_PATCH
#endif
EOF
    )"
    expect_equal "$1/viq/viqlib.h: VIQLIB_VERSION, or the number macros where they differ" \
        "$seen" "\"$version\""
}

# check_package_versions LIBDIR: the CMake package's version file and both
# .pc files.
check_package_versions() {
    local libdir="$1" name seen
    printf '%s\n' 'include(${FILE})' 'message("${PACKAGE_VERSION} ${PACKAGE_VERSION_EXACT}")' \
        >"$work/version_file.cmake"
    seen="$(cmake -DPACKAGE_FIND_VERSION="$version" \
        -DFILE="$libdir/cmake/viqlib/viqlibConfigVersion.cmake" -P "$work/version_file.cmake" 2>&1)"
    expect_equal "$libdir/cmake/viqlib/viqlibConfigVersion.cmake" "$seen" "$version TRUE"
    for name in viqlib viqc; do
        seen="$(sed -n 's/^Version: *//p' "$libdir/pkgconfig/$name.pc")"
        expect_equal "$libdir/pkgconfig/$name.pc" "$seen" "$version"
    done
}

# check_shared_library LIBDIR NAME: libNAME.so.VERSION, with the SONAME of
# the major version and the links of the chain.
check_shared_library() {
    local libdir="$1" name="$2" soname
    expect_files "$libdir" "lib$name.so.$version"
    soname="$(objdump -p "$libdir/lib$name.so.$version" | sed -n 's/^ *SONAME *//p')"
    expect_equal "SONAME of lib$name.so.$version" "$soname" "lib$name.so.$major"
    expect_equal "lib$name.so.$major" "$(readlink -f "$libdir/lib$name.so.$major")" \
        "$(readlink -f "$libdir/lib$name.so.$version")"
}

# check_no_build_traces TREE: no file names the folders the release was
# built in, nor this machine when its name is long enough not to turn up by
# chance in binary data.
check_no_build_traces() {
    local found
    found="$(grep -r -l -a -F -e "$VIQ_ROOT" -e "$dist" "$1" || true)"
    [ -z "$found" ] || fail "these files name the build folders: $found"
    if [ "${#HOSTNAME}" -ge 8 ]; then
        found="$(grep -r -l -a -F -e "$HOSTNAME" "$1" || true)"
        [ -z "$found" ] || fail "these files name the machine $HOSTNAME: $found"
    fi
}

started=$SECONDS

viq_step "release: SHA256SUMS"
(cd "$dist" && sha256sum --strict --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
listed="$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)"
present="$(cd "$dist" && LC_ALL=C ls ./*.zip ./*.tar.gz ./*.deb | sed 's|^\./||')"
expect_equal "the files that SHA256SUMS covers" "$listed" "$present"

zip="viqlib-$version-win32"
tarball="viqlib-$version-linux-$(uname -m)"
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
packages=(libviqc1 libviqlib1 libviqlib-dev viqmsg)
for package in "${packages[@]}"; do
    expect_files "$dist" "${package}_${version}_$arch.deb"
    expect_equal "the version of the package $package" \
        "$(dpkg-deb -f "$dist/${package}_${version}_$arch.deb" Version)" "$version"
done
# The development files fit the libraries of their own version alone.
expect_equal "what libviqlib-dev depends on" \
    "$(dpkg-deb -f "$dist/libviqlib-dev_${version}_$arch.deb" Depends)" \
    "libviqlib1 (= $version), libviqc1 (= $version)"

# check_tooling ROOT: the Python module and the Wireshark dissector of an
# archive, as in the tree; with a Linux Python (and so only in the tarball)
# the module runs in place against the archive's libraries.
check_tooling() {
    local root="$1"
    expect_files "$root" python/pyproject.toml python/README.md python/backend/viqlib_backend.py \
        python/viqlib/__init__.py python/viqlib/_library.py python/viqlib/py.typed \
        wireshark/viq.lua wireshark/README.md
    cmp -s "$root/wireshark/viq.lua" "$VIQ_ROOT/tools/wireshark/viq.lua" ||
        fail "$root/wireshark/viq.lua is not tools/wireshark/viq.lua"
    [ -d "$root/lib" ] && [ ! -e "$root/bin/viqlib.dll" ] || return 0
    expect_equal "the module of $root/python, run in place" \
        "$(cd / && env -u VIQLIB_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$root/python" \
            PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c 'import viqlib
print(viqlib.__version__, viqlib._lib.path, viqlib.parse(viqlib.build("a", "b", b"P")))')" \
        "$version $root/lib/libviqlib.so.1 Message(first=b'a', second=b'b', payload=b'P')"
}

viq_step "release: the ZIP, built against with mingw-w64 and run under Wine as Windows 2000"
mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$dist/$zip.zip")
root="$work/zip/$zip"
expect_files "$root" LICENSE README.txt bin/viqlib.dll bin/viqc.dll bin/viqmsg.exe \
    include/viq/viqlib.h include/viq/viqc.h include/viq/viqlib.hpp \
    lib/libviqlib.dll.a lib/libviqc.dll.a lib/viqlib.lib lib/viqc.lib lib/viqlib.def lib/viqc.def \
    lib/cmake/viqlib/viqlibConfig.cmake lib/cmake/viqlib/viqlibConfigVersion.cmake \
    lib/pkgconfig/viqlib.pc lib/pkgconfig/viqc.pc
grep -q "viqlib $version " "$root/README.txt" || fail "README.txt does not name $version"
[ "$(grep -c $'\r$' "$root/README.txt")" -eq "$(wc -l <"$root/README.txt")" ] ||
    fail "README.txt has lines that do not end in CR LF"
check_header_version "$root/include"
check_package_versions "$root/lib"
check_tooling "$root"
for file in bin/viqlib.dll bin/viqc.dll bin/viqmsg.exe; do
    resource="$(i686-w64-mingw32-windres -i "$root/$file" -O rc)"
    for field in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
        "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
        "VALUE \"OriginalFilename\", \"$(basename "$file")\""; do
        grep -q -F "$field" <<<"$resource" || fail "$file's version resource lacks $field:
$resource"
    done
done
check_no_build_traces "$root"

# The consumer with the flags that README.txt gives for Windows 2000, then
# in a folder that holds it and the ZIP's DLLs and nothing else.
mkdir "$work/zip-run"
i686-w64-mingw32-gcc-win32 -std=c99 -pedantic-errors -Wall -Wextra -Werror -D_WIN32_WINNT=0x0500 \
    -I"$root/include" "$VIQ_ROOT/tests/package/consumer/consumer.c" \
    "$root/lib/libviqlib.dll.a" "$root/lib/libviqc.dll.a" \
    -Wl,--major-subsystem-version,5,--minor-subsystem-version,0 -o "$work/zip-run/consumer.exe"
cp "$root/bin/viqlib.dll" "$root/bin/viqc.dll" "$root/bin/viqmsg.exe" "$work/zip-run/"
cd "$work/zip-run"
expect_equal "consumer.exe (mingw-w64) under Wine" "$(wine_run consumer.exe | tr -d '\r')" \
    "round trip through the installed package ok"
expect_equal "viqmsg.exe --version" "$(wine_run viqmsg.exe --version | tr -d '\r')" "viqmsg $version"
round_trip wine_run viqmsg.exe
cd "$VIQ_ROOT"

# The Windows package test's callers (tests/windows/), built against the
# unpacked ZIP: clang in MSVC mode and lld-link stand in for Visual C++ and
# link the .lib files three ways; mingw-w64 goes through the ZIP's CMake
# package and its .pc files, in C and in C++. Each prints what it judged.
for step in msvc mingw; do
    cmake -DSTEP="$step" -DPREFIX="$root" -DWORK_DIR="$work/zip-callers" \
        -DMSVC_DIR="$VIQ_ROOT/tests/windows/msvc" -DCLANG=clang -DLLD_LINK=lld-link \
        -DDLLTOOL=llvm-dlltool -DCONSUMER_DIR="$VIQ_ROOT/tests/windows/dll_consumer" \
        -DGENERATOR="Unix Makefiles" \
        -DTOOLCHAIN_FILE="$VIQ_ROOT/tests/windows/compilers_only_toolchain.cmake" \
        -DC_COMPILER=i686-w64-mingw32-gcc-win32 -DCXX_COMPILER=i686-w64-mingw32-g++-win32 \
        -DPKG_CONFIG=pkg-config \
        -P "$VIQ_ROOT/tests/windows/check_windows_package.cmake"
done
for way in plain dllimport load; do
    cd "$work/zip-callers/msvc/$way"
    expect_equal "consumer.exe (clang in MSVC mode, lld-link; $way) under Wine" \
        "$(wine_run consumer.exe | tr -d '\r')" "consumer: round trip and refused call ok"
done
for way in find_package pkg_config; do
    cd "$work/zip-callers/mingw/$way"
    expect_equal "dll_consumer.exe (mingw-w64, $way) under Wine" \
        "$(wine_run dll_consumer.exe | tr -d '\r')" "dllimport calls through the import table ok"
    expect_equal "dll_consumer_cpp.exe (mingw-w64, C++, $way) under Wine" \
        "$(wine_run dll_consumer_cpp.exe | tr -d '\r')" "C++ round trip through the installed package ok"
done
cd "$VIQ_ROOT"

viq_step "release: the tarball, built against with pkg-config and find_package"
mkdir "$work/tar"
tar -xzf "$dist/$tarball.tar.gz" -C "$work/tar"
root="$work/tar/$tarball"
expect_files "$root" LICENSE bin/viqmsg share/man/man1/viqmsg.1 \
    include/viq/viqlib.h include/viq/viqc.h include/viq/viqlib.hpp lib/libviqlib.so lib/libviqc.so \
    lib/cmake/viqlib/viqlibConfig.cmake lib/cmake/viqlib/viqlibConfigVersion.cmake \
    lib/pkgconfig/viqlib.pc lib/pkgconfig/viqc.pc
check_header_version "$root/include"
check_package_versions "$root/lib"
check_shared_library "$root/lib" viqlib
check_shared_library "$root/lib" viqc
check_no_build_traces "$root"
check_tooling "$root"
check_package pkg_config "$root" lib
check_package find_package "$root" lib
expect_equal "viqmsg --version" "$("$root/bin/viqmsg" --version)" "viqmsg $version"
mkdir "$work/tar-run" && cd "$work/tar-run"
round_trip "$root/bin/viqmsg"
cd "$VIQ_ROOT"

viq_step "release: the Debian packages, extracted into a throwaway root"
root="$work/deb/usr"
for package in "${packages[@]}"; do
    dpkg-deb -x "$dist/${package}_${version}_$arch.deb" "$work/deb"
    expect_files "$work/deb" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        "$work/deb/usr/share/doc/$package/copyright" || fail "$package: copyright not machine-readable"
    # What md5sums lists is what the package holds.
    dpkg-deb -e "$dist/${package}_${version}_$arch.deb" "$work/control-$package"
    (cd "$work/deb" && md5sum --quiet -c "$work/control-$package/md5sums") ||
        fail "$package: md5sums does not match"
done
libdir="$root/lib/$multiarch"
expect_files "$root" bin/viqmsg share/man/man1/viqmsg.1.gz \
    include/viq/viqlib.h include/viq/viqc.h include/viq/viqlib.hpp \
    "lib/$multiarch/libviqlib.so" "lib/$multiarch/libviqc.so"
check_header_version "$root/include"
check_package_versions "$libdir"
check_shared_library "$libdir" viqlib
check_shared_library "$libdir" viqc
check_no_build_traces "$work/deb"
for package in libviqc1 libviqlib1; do
    expect_files "$work/control-$package" shlibs symbols triggers
done
# Debian finds the libraries through the loader's own paths.
for file in "$root/bin/viqmsg" "$libdir"/*.so.*.*; do
    if readelf -d "$file" | grep -q -E 'RPATH|RUNPATH'; then
        fail "$file has a run path: $(readelf -d "$file" | grep -E 'RPATH|RUNPATH')"
    fi
done
# The symbols are exactly what the libraries define, in the form that
# dpkg-gensymbols would write: -c4 fails on any difference.
for package in libviqc1 libviqlib1; do
    mkdir -p "$work/gensymbols/$package"
    dpkg-deb -R "$dist/${package}_${version}_$arch.deb" "$work/gensymbols/$package/root"
    (cd "$work/gensymbols/$package" && mkdir -p debian &&
        printf 'Source: viqlib\n\nPackage: %s\nArchitecture: any\n' "$package" >debian/control &&
        dpkg-gensymbols -q -c4 -p"$package" -v"$version" -Proot \
            -I"root/DEBIAN/symbols" -O"$work/gensymbols/$package/symbols" >/dev/null) ||
        fail "$package: the symbols file differs from what the library defines"
done
check_package pkg_config "$root" "lib/$multiarch"
check_package find_package "$root" "lib/$multiarch"
export LD_LIBRARY_PATH="$libdir"
ldd "$root/bin/viqmsg" | grep -q "libviqlib.so.$major => $libdir/" ||
    fail "the root's viqmsg does not load the root's libviqlib"
expect_equal "viqmsg --version" "$("$root/bin/viqmsg" --version)" "viqmsg $version"
mkdir "$work/deb-run" && cd "$work/deb-run"
round_trip "$root/bin/viqmsg"
cd "$VIQ_ROOT"
unset LD_LIBRARY_PATH

viq_step "release: lintian"
status=0
report="$(lintian --fail-on error --pedantic --tag-display-limit 0 "$dist"/*.deb 2>&1)" || status=$?
grep -v '^running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

echo "release files checked in $((SECONDS - started)) s"
