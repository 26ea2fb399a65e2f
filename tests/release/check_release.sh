#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: tests/release/check_release.sh DIST VERSION
#
# Uses the release files in DIST as their users do, each unpacked into an
# empty folder and built against from there alone, and fails on the first
# thing that is not as promised:
#   - SHA256SUMS checks, and covers every archive and package; signed by
#     scripts/build's own signing with a throwaway key, gpgv takes it with
#     that key alone and refuses it over a changed list, and the list
#     refuses a changed file; a half-set signing key is refused before a
#     build; a SHA256SUMS.asc in DIST verifies with the caller's keyring;
#   - every ELF and PE image of every archive and package carries the
#     hardening of its kind (check_hardening), and an image that lacks a
#     mark is refused, named with the mark;
#   - every archive and package holds the files it must, and no file in any
#     of them names the build's folders or machine;
#   - every carrier of the version says VERSION: viqlib.h's macros, the CMake
#     package's version file, both .pc files, the .so names and SONAMEs, the
#     DLLs' and viqmsg.exe's version resources, viqmsg --version, the
#     packages and the archives' names;
#   - each ZIP (win32 and win64): C programs built against its import
#     libraries, with mingw-w64 (.dll.a, by hand, through find_package and
#     through pkg-config) and with clang in MSVC mode and lld-link standing
#     in for Visual C++ (.lib, by hand and through the CMake package with
#     clang-cl as the MSVC toolchain), each run under Wine as the oldest
#     Windows of its architecture (2000; XP x64 in a 64-bit prefix) beside
#     the ZIP's DLLs alone, and its viqmsg.exe making a message and reading
#     it back; docs/windows.md's LoadLibraryA sample, built for each ZIP,
#     telling missing DLLs from DLLs of the other kind;
#   - the tarball: the installed-package consumer built through pkg-config
#     and through find_package, the consumers in C and C++ linked to its
#     static libraries alone, and its viqmsg making a round trip; the arm64
#     tarball the same with the cross compiler, run under qemu-user;
#   - every program and library of each ZIP and tarball is for its machine
#     (i386, x86-64 or aarch64), and a stray one is refused;
#   - each archive's papers: LICENSE, CHANGELOG.md, a README (the tarball's
#     naming the GNU C library its binaries need), the manual; in a ZIP the
#     manual's HTML pages linked to each other and to the index, every link
#     leading somewhere, the SYNOPSIS giving the ZIP's own compilers, and
#     every text with CR LF line ends; no README or page of any archive or
#     package tells its user to run the repository's scripts;
#   - the Debian packages, for this machine and arm64 and the Python module
#     for all: extracted with dpkg-deb -x into a throwaway root, their files,
#     dependencies, docs and plain .pc files, the dissector in Wireshark's
#     Lua plugins folder, the consumer built there through find_package,
#     libviqlib-dev's README its own (packaging/debian/README);
#     their own tests (debian/tests/) against them as installed, without
#     installing them here (tests/release/package_tests.sh); the arm64 ones
#     with the same files, relations, symbols and shlibs as this machine's,
#     aarch64 images alone, and their viqmsg's round trip under qemu-user;
#     lintian --pedantic without an error or a warning;
#   - debian/control's Build-Depends name every package that the test
#     suite's configure looks for.
# Windows programs run in the Windows builds' Wine prefixes, arm64 Linux ones
# under qemu-user.
source "$(dirname "$0")/../../scripts/lib/common.sh"
source "$(dirname "$0")/../../scripts/lib/windows.sh"
source "$(dirname "$0")/../../scripts/lib/release.sh"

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

# expect_doc ROOT DOC SOURCE: ROOT/DOC is the tree's SOURCE, as it is or,
# when dh_compress found it large enough, gzipped as DOC.gz.
expect_doc() {
    if [ -e "$1/$2.gz" ]; then
        zcat "$1/$2.gz" | cmp -s - "$3" || fail "$1/$2.gz is not $3"
    else
        cmp -s "$1/$2" "$3" || fail "no $2 as $3 in $1"
    fi
}

# check_machines NAME MACHINE TREE: every program, library and object file
# in TREE, of the release file NAME, is built for MACHINE (i386, x86-64 or
# aarch64), as its headers say: an archive that mixes architectures is
# refused, not shipped.
check_machines() {
    local found stray
    found="$(python3 "$VIQ_ROOT/tests/release/image_machines.py" "$3")"
    [ -n "$found" ] || fail "$1: no program or library in $3"
    stray="$(grep -v "^$2 " <<<"$found" || true)"
    [ -z "$stray" ] || fail "$1 holds images for another machine than $2:
$stray"
}

# hardening_marks FILE: the kind of the image FILE (elf-program,
# elf-library, pe32 or pe32+) and the marks of hardening it carries, as its
# headers and dynamic symbols show them:
#   ELF: relro (a GNU_RELRO segment), bind-now (DT_FLAGS BIND_NOW or
#   DT_FLAGS_1 NOW), pie (DT_FLAGS_1 PIE), stack-protector (it calls
#   __stack_chk_fail), fortified (it calls one of glibc's checked
#   functions, __*_chk or __open*_2);
#   PE: dynamic-base, nx-compat and high-entropy-va (DllCharacteristics).
# Nothing for a file that is neither.
hardening_marks() {
    local file="$1" magic dynamic segments calls headers
    magic="$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')"
    case "$magic" in
    7f454c46)
        dynamic="$(readelf -dW "$file")"
        segments="$(readelf -lW "$file")"
        calls="$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')"
        if grep -q -E '^ +INTERP ' <<<"$segments"; then echo elf-program; else echo elf-library; fi
        ! grep -q -E '^ +GNU_RELRO ' <<<"$segments" || echo relro
        ! grep -q -E '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*Flags:.* NOW|\(BIND_NOW\)' <<<"$dynamic" ||
            echo bind-now
        ! grep -q -E '\(FLAGS_1\).*Flags:.* PIE' <<<"$dynamic" || echo pie
        ! grep -q -x __stack_chk_fail <<<"$calls" || echo stack-protector
        ! grep -q -E '^__.*_chk$|^__open.*_2$' <<<"$calls" || echo fortified
        ;;
    4d5a*)
        headers="$(objdump -p "$file")"
        if grep -q 'file format pei-x86-64' <<<"$headers"; then echo pe32+; else echo pe32; fi
        sed -n '/^DllCharacteristics/,/^[A-Z]/s/^[[:space:]]\{1,\}\([A-Z_]\{1,\}\)$/\1/p' <<<"$headers" |
            tr 'A-Z_' 'a-z-'
        ;;
    esac
}

# check_hardening NAME TREE: every ELF and PE image in TREE, of the release
# file NAME, carries what its kind should, and one line an image says what it
# has. ELF programs and libraries: full RELRO (relro, bind-now); programs
# also pie, stack-protector and fortified. Of a library neither of the last
# two can be read: it calls __stack_chk_fail only if a function of it has a
# local array or a local whose address is taken, and a checked call only
# where the compiler knows the size of the buffer, and viqlib's and viqc's
# work on their callers' buffers alone. PE images: dynamic-base
# and nx-compat, and on x64 high-entropy-va; no stack protector, which
# mingw-w64 gives only through a DLL that ours do not import
# (cmake/ViqHardening.cmake).
check_hardening() {
    local name="$1" tree="$2" file marks kind expected mark found=0
    while IFS= read -r -d '' file; do
        marks="$(hardening_marks "$file")"
        [ -n "$marks" ] || continue
        found=$((found + 1))
        kind="$(head -n 1 <<<"$marks")"
        marks="$(tail -n +2 <<<"$marks" | tr '\n' ' ')"
        echo "hardening: $name: ${file#"$tree"/} ($kind): $marks"
        case "$kind" in
        elf-program) expected="relro bind-now pie stack-protector fortified" ;;
        elf-library) expected="relro bind-now" ;;
        pe32) expected="dynamic-base nx-compat" ;;
        pe32+) expected="dynamic-base nx-compat high-entropy-va" ;;
        esac
        for mark in $expected; do
            [[ " $marks" == *" $mark "* ]] || fail "$name: ${file#"$tree"/} ($kind) lacks $mark"
        done
    done < <(find "$tree" -type f -print0 | LC_ALL=C sort -z)
    [ "$found" -gt 0 ] || fail "$name: no ELF or PE image in $tree"
}

zip_machine() {
    if [ "$1" = win32 ]; then echo i386; else echo x86-64; fi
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

# check_papers ROOT KIND: what a binary release carries beside its files
# (KIND linux, win32 or win64): LICENSE and CHANGELOG.md as in the tree, a
# README that names the version, and the manual: the pages under share/man
# on Linux, where man -M finds them, and their HTML with its index, the
# Windows notes and the tool's README in doc/ of a ZIP, which holds no roff.
# The tarball's README states the oldest GNU C library that runs its
# binaries: the highest GLIBC_ version node that they reference.
check_papers() {
    local root="$1" kind="$2" page name section needed stated file
    for file in LICENSE CHANGELOG.md; do
        # A ZIP's texts differ from the tree's in their CR LF line ends alone.
        tr -d '\r' <"$root/$file" | cmp -s - "$VIQ_ROOT/$file" || fail "$root/$file differs from the tree's"
    done
    for page in "$VIQ_ROOT"/docs/man/*.3 "$VIQ_ROOT/tools/viqmsg/viqmsg.1"; do
        name="$(basename "$page")" && section="${name##*.}"
        if [ "$kind" = linux ]; then
            cmp -s "$root/share/man/man$section/$name" "$page" || fail "no $name as in the tree in $root"
        else
            grep -q "href=\"$name.html\"" "$root/doc/index.html" ||
                fail "$root/doc/index.html does not link to $name.html"
            grep -q '<h1 class="Sh"' "$root/doc/$name.html" || fail "$root/doc/$name.html is no manual page"
        fi
    done
    if [ "$kind" = linux ]; then
        grep -q "^viqlib $version for Linux" "$root/README" || fail "$root/README does not name $version"
        [ "$(man -M "$root/share/man" -w 3 net_parse_authmsg)" = "$root/share/man/man3/net_parse_authmsg.3" ] ||
            fail "man -M $root/share/man does not find net_parse_authmsg(3)"
        needed="$(find "$root/bin" "$root/lib" -type f \( -perm -u+x -o -name '*.so.*' \) \
            -exec readelf --version-info {} + | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/^Name: GLIBC_//' |
            sort -u -V | tail -n 1)"
        stated="$(sed -n 's/.*the GNU C library \([0-9.]*\) or later.*/\1/p' "$root/README")"
        [ -n "$needed" ] || fail "no GLIBC_ version node in the binaries of $root"
        expect_equal "the GNU C library that $root/README says the binaries need" "$stated" "$needed"
        echo "the tarball's binaries need the GNU C library $needed or later"
    else
        grep -q "^viqlib $version for " "$root/README.txt" || fail "README.txt does not name $version"
        python3 "$VIQ_ROOT/tests/release/check_html.py" "$root/doc" "$kind" ||
            fail "$root/doc: the HTML manual does not read as it should"
        [ -z "$(find "$root/doc" -name '*.md')" ] || fail "$root/doc holds Markdown, which a browser shows raw"
        [ ! -e "$root/share/man" ] || fail "$root holds roff pages, which Windows cannot show"
    fi
}

# check_no_repository_scripts FILE...: no FILE, a page or README shipped
# to users (gzipped or not), tells them to run the repository's scripts or
# presets, which they do not have.
check_no_repository_scripts() {
    local found
    found="$(zgrep -l -E 'scripts/|--preset' "$@" || true)"
    [ -z "$found" ] || fail "these shipped pages speak of the repository's scripts: $found"
}

# check_crlf ROOT: every text to read in the ZIP tree ROOT has CR LF line
# ends, as Notepad before Windows 10 needs them.
check_crlf() {
    local file
    while IFS= read -r -d '' file; do
        [ "$(grep -c $'\r$' "$file")" -eq "$(wc -l <"$file")" ] ||
            fail "$file has lines that do not end in CR LF"
    done < <(viq_zip_texts "$1")
}

started=$SECONDS

viq_step "release: SHA256SUMS"
(cd "$dist" && sha256sum --strict --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
listed="$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)"
present="$(cd "$dist" && LC_ALL=C ls ./*.zip ./*.tar.gz ./*.deb | sed 's|^\./||')"
expect_equal "the files that SHA256SUMS covers" "$listed" "$present"

viq_step "release: SHA256SUMS signed with a throwaway key and checked with gpgv against it alone"
# The signing of scripts/build (viq_sign_sums), in a keyring of its own,
# over a copy of the list beside links to the files it lists. The
# signature vouches for the list and the list for the files: a changed
# list fails gpgv, a changed file sha256sum -c.
gnupg="$work/gnupg"
mkdir -m 0700 "$gnupg"
GNUPGHOME="$gnupg" gpg --batch --quiet --passphrase '' \
    --quick-gen-key 'viqlib release check <release-check@invalid>' ed25519 sign never 2>/dev/null
key="$(GNUPGHOME="$gnupg" gpg --batch --with-colons --list-secret-keys 2>/dev/null |
    awk -F: '$1 == "fpr" { print $10; exit }')"
GNUPGHOME="$gnupg" gpg --batch --export "$key" >"$work/release-key.gpg"
signed="$work/signed"
mkdir "$signed"
cp "$dist/SHA256SUMS" "$signed/"
for file in $listed; do
    ln -s "$dist/$file" "$signed/$file"
done
GNUPGHOME="$gnupg" VIQ_SIGNING_KEY="$key" viq_sign_sums "$signed"
grep -q -x -e '-----BEGIN PGP SIGNATURE-----' "$signed/SHA256SUMS.asc" ||
    fail "viq_sign_sums wrote no armoured signature"
signature_holds() {
    gpgv --keyring "$work/release-key.gpg" "$signed/SHA256SUMS.asc" "$signed/SHA256SUMS" >/dev/null 2>&1
}
signature_holds || fail "gpgv refuses the signature of SHA256SUMS by the key that made it"
(cd "$signed" && sha256sum --quiet -c SHA256SUMS) || fail "the signed copy of SHA256SUMS does not check"
# One file with a byte more at its end: the list, unchanged, still holds
# its signature, and sha256sum -c names the file.
changed="$(head -n 1 <<<"$listed")"
rm "$signed/$changed"
{ cat "$dist/$changed" && printf 'x'; } >"$signed/$changed"
signature_holds || fail "gpgv refuses the signature of an unchanged SHA256SUMS"
if (cd "$signed" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1; then
    fail "sha256sum -c takes a changed $changed"
fi
# The list with its first sum rotated by one digit.
awk 'NR == 1 { $1 = substr($1, 2) substr($1, 1, 1) } { print }' OFS='  ' "$dist/SHA256SUMS" \
    >"$signed/SHA256SUMS"
if signature_holds; then
    fail "gpgv takes the signature over a changed SHA256SUMS"
fi
echo "gpgv takes the signed SHA256SUMS and refuses a changed one; sha256sum -c refuses a changed $changed"
# What scripts/build checks before it builds: a key that the keyring lacks,
# and one whose secret half it lacks, are each refused in one line; the
# throwaway key is taken.
mkdir -m 0700 "$work/gnupg-public"
GNUPGHOME="$work/gnupg-public" gpg --batch --quiet --import "$work/release-key.gpg" 2>/dev/null
while read -r home named; do
    if said="$(GNUPGHOME="$home" VIQ_SIGNING_KEY="$named" viq_check_signing_key 2>&1)"; then
        fail "viq_check_signing_key takes $named from $home: $said"
    fi
    expect_equal "the lines of viq_check_signing_key's refusal of $named from $home" \
        "$(wc -l <<<"$said")" 1
    echo "refused: $said"
done <<EOF
$gnupg 0123456789ABCDEF
$work/gnupg-public $key
EOF
GNUPGHOME="$gnupg" VIQ_SIGNING_KEY="$key" viq_check_signing_key >/dev/null ||
    fail "viq_check_signing_key refuses the throwaway key"
GNUPGHOME="$gnupg" gpgconf --kill gpg-agent
GNUPGHOME="$work/gnupg-public" gpgconf --kill gpg-agent
if [ -e "$dist/SHA256SUMS.asc" ]; then
    gpg --batch --verify "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" 2>/dev/null ||
        fail "$dist/SHA256SUMS.asc does not verify with the keyring of ${GNUPGHOME:-$HOME/.gnupg}"
    echo "$dist/SHA256SUMS.asc verifies"
fi

viq_step "release: the hardening check refuses an image that lacks a mark"
# Each line: a compiler, an option that takes one mark away from an image
# built with all of them (- for none: the whole image must pass), and the
# mark that the check must then name.
mkdir "$work/bare" && cd "$work/bare"
printf '%s\n' '#include <stdio.h>' 'int main(int argc, char **argv)' '{' '    char line[64];' \
    '    snprintf(line, sizeof line, "%d %s", argc, argv[0]);' '    return puts(line);' '}' >bare.c
while read -r compiler option mark; do
    [ "$option" != - ] || option=""
    rm -rf image && mkdir image
    # shellcheck disable=SC2086 # no option is a word
    case "$compiler" in
    cc) cc -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fPIE -pie -Wl,-z,relro,-z,now \
        $option bare.c -o image/bare ;;
    *) "$compiler" -O2 $option bare.c -o image/bare.exe ;;
    esac
    if said="$( (check_hardening bare "$work/bare/image") 2>&1)"; then
        [ "$mark" = - ] || fail "check_hardening takes an image built with $compiler $option: $said"
    elif [ "$mark" = - ] || ! grep -q "lacks $mark\$" <<<"$said"; then
        fail "check_hardening, of an image built with $compiler $option: $said"
    fi
done <<'EOF'
cc - -
cc -Wl,-z,lazy bind-now
cc -Wl,-z,norelro relro
cc -no-pie pie
cc -fno-stack-protector stack-protector
cc -U_FORTIFY_SOURCE fortified
x86_64-w64-mingw32-gcc-win32 - -
i686-w64-mingw32-gcc-win32 -Wl,--disable-dynamicbase dynamic-base
i686-w64-mingw32-gcc-win32 -Wl,--disable-nxcompat nx-compat
x86_64-w64-mingw32-gcc-win32 -Wl,--disable-high-entropy-va high-entropy-va
EOF
cd "$VIQ_ROOT"

tarball="viqlib-$version-linux-$(uname -m)"
deb_arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
# The packages of each architecture, this machine's and arm64's (cross-built),
# and the Python module's, which serves them all.
arch_packages=(libviqc1 libviqlib1 libviqlib-dev viqmsg viqlib-wireshark)
deb_archs=("$deb_arch" arm64)

# deb PACKAGE ARCH: the file of PACKAGE for ARCH.
deb() {
    echo "$dist/${1}_${version}_$2.deb"
}

expected="$({
    for a in "${deb_archs[@]}"; do
        printf "%s_${version}_$a.deb\n" "${arch_packages[@]}"
    done
    echo "python3-viqlib_${version}_all.deb"
} | LC_ALL=C sort)"
expect_equal "the Debian packages" "$(cd "$dist" && LC_ALL=C ls -- *.deb)" "$expected"
for file in "$dist"/*.deb; do
    name="$(basename "$file" .deb)"
    expect_equal "the version of $name" "$(dpkg-deb -f "$file" Version)" "$version"
    expect_equal "the architecture of $name" "$(dpkg-deb -f "$file" Architecture)" "${name##*_}"
done
for a in "${deb_archs[@]}"; do
    # The development files fit the libraries of their own version alone.
    expect_equal "what libviqlib-dev ($a) depends on" "$(dpkg-deb -f "$(deb libviqlib-dev "$a")" Depends)" \
        "libviqc1 (= $version), libviqlib1 (= $version)"
    # dpkg-shlibdeps takes the least version from libviqc1's symbols file:
    # the release that brought the companion's symbols, not this one.
    expect_equal "what libviqlib1 ($a) depends on of viqlib's" \
        "$(dpkg-deb -f "$(deb libviqlib1 "$a")" Depends | grep -o 'libviqc1 ([^)]*)')" \
        "libviqc1 (>= $(awk '/^ / { print $2 }' "$VIQ_ROOT/debian/libviqc1.symbols" |
            sort -V | tail -n 1))"
    expect_equal "what viqlib-wireshark ($a) depends on and enhances" \
        "$(dpkg-deb -f "$(deb viqlib-wireshark "$a")" Depends Enhances)" "Enhances: wireshark-common"
done
# The module calls the library of its own release: this build of it or a
# binNMU of it, which an "all" package cannot pin with "=".
expect_equal "what python3-viqlib depends on" \
    "$(dpkg-deb -f "$(deb python3-viqlib all)" Depends)" \
    "libviqlib1 (<< $version.1~), libviqlib1 (>= $version), python3:any"

# check_tooling ROOT [run]: the Python module and the Wireshark dissector of
# an archive, as in the tree; with "run" (for the tarball of this machine,
# whose libraries this Python can load) the module also runs in place
# against the archive's libraries.
check_tooling() {
    local root="$1"
    expect_files "$root" python/pyproject.toml python/README.md python/backend/viqlib_backend.py \
        python/viqlib/__init__.py python/viqlib/_library.py python/viqlib/py.typed \
        wireshark/viq.lua wireshark/README.md
    cmp -s "$root/wireshark/viq.lua" "$VIQ_ROOT/tools/wireshark/viq.lua" ||
        fail "$root/wireshark/viq.lua is not tools/wireshark/viq.lua"
    [ "${2:-}" = run ] || return 0
    expect_equal "the module of $root/python, run in place" \
        "$(cd / && env -u VIQLIB_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$root/python" \
            PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c 'import viqlib
print(viqlib.__version__, viqlib._lib.path, viqlib.parse(viqlib.build("a", "b", b"P")))')" \
        "$version $root/lib/libviqlib.so.1 Message(first=b'a', second=b'b', payload=b'P')"
}

# check_zip ARCH: the ZIP for ARCH (win32: 32-bit x86, run as Windows 2000;
# win64: x64, run as Windows XP x64), unpacked and used as a Windows
# developer uses it.
check_zip() {
    local arch="$1" zip="viqlib-$version-$1" root triple winnt subsystem_minor machine msvc_target \
        msvc_machine toolchain windows file resource field step way
    if [ "$arch" = win32 ]; then
        triple=i686-w64-mingw32 winnt=0x0500 subsystem_minor=0 machine=x86 windows=win2k
        msvc_target=i686-pc-windows-msvc
        toolchain="$VIQ_ROOT/tests/windows/compilers_only_toolchain.cmake"
    else
        triple=x86_64-w64-mingw32 winnt=0x0502 subsystem_minor=2 machine=x64 windows=winxp64
        msvc_target=x86_64-pc-windows-msvc
        toolchain="$VIQ_ROOT/tests/windows/compilers_only_toolchain_x64.cmake"
    fi
    mkdir "$work/$arch"
    (cd "$work/$arch" && unzip -q "$dist/$zip.zip")
    root="$work/$arch/$zip"
    expect_files "$root" LICENSE README.txt CHANGELOG.md doc/index.html bin/viqlib.dll bin/viqc.dll bin/viqmsg.exe \
        include/viq/viqlib.h include/viq/viqc.h include/viq/viqlib.hpp \
        lib/libviqlib.dll.a lib/libviqc.dll.a lib/viqlib.lib lib/viqc.lib lib/viqlib.def \
        lib/viqc.def lib/cmake/viqlib/viqlibConfig.cmake \
        lib/cmake/viqlib/viqlibConfigVersion.cmake lib/pkgconfig/viqlib.pc lib/pkgconfig/viqc.pc
    grep -q "viqlib $version " "$root/README.txt" || fail "$zip: README.txt does not name $version"
    check_crlf "$root"
    check_no_repository_scripts "$root/README.txt" "$root"/doc/*.html "$root/python/README.md" \
        "$root/wireshark/README.md"
    grep -q "$zip.zip" "$root/README.txt" || fail "$zip: README.txt does not say whom it serves"
    check_header_version "$root/include"
    check_package_versions "$root/lib"
    check_machines "$zip" "$(zip_machine "$arch")" "$root"
    check_hardening "$zip" "$root"
    check_papers "$root" "$arch"
    check_tooling "$root"
    for file in bin/viqlib.dll bin/viqc.dll bin/viqmsg.exe; do
        resource="$("$triple-windres" -i "$root/$file" -O rc)"
        for field in "FILEVERSION $major, $minor, $patch, 0" \
            "PRODUCTVERSION $major, $minor, $patch, 0" \
            "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
            "VALUE \"OriginalFilename\", \"$(basename "$file")\""; do
            grep -q -F "$field" <<<"$resource" || fail "$zip: $file's version resource lacks $field:
$resource"
        done
    done
    check_no_build_traces "$root"

    # The example with the flags that docs/windows.md gives for the oldest
    # Windows, then in a folder that holds it and the ZIP's DLLs and nothing
    # else.
    mkdir "$work/$arch-run"
    "$triple-gcc-win32" -std=c99 -pedantic-errors -Wall -Wextra -Werror -D_WIN32_WINNT=$winnt \
        -I"$root/include" "$VIQ_ROOT/examples/roundtrip.c" \
        "$root/lib/libviqlib.dll.a" "$root/lib/libviqc.dll.a" \
        -Wl,--major-subsystem-version,5,--minor-subsystem-version,$subsystem_minor \
        -o "$work/$arch-run/consumer.exe"
    cp "$root/bin/viqlib.dll" "$root/bin/viqc.dll" "$root/bin/viqmsg.exe" "$work/$arch-run/"
    cd "$work/$arch-run"
    expect_equal "$zip: consumer.exe (mingw-w64) under Wine" \
        "$(viq_wine "$arch" "$windows" consumer.exe | tr -d '\r' | tail -n 1)" \
        "round trip ok"
    expect_equal "$zip: viqmsg.exe --version" \
        "$(viq_wine "$arch" "$windows" viqmsg.exe --version | tr -d '\r')" "viqmsg $version"
    round_trip viq_wine "$arch" "$windows" viqmsg.exe
    cd "$VIQ_ROOT"

    # The Windows package test's callers (tests/windows/), built against the
    # unpacked ZIP: clang in MSVC mode and lld-link stand in for Visual C++
    # and link the .lib files three ways by hand and once through the CMake
    # package (CMake driving clang-cl and lld-link as the MSVC toolchain);
    # mingw-w64 goes through the ZIP's CMake package and its .pc files, in C
    # and in C++. Each prints what it judged.
    for step in msvc msvc_cmake mingw; do
        cmake -DSTEP="$step" -DPREFIX="$root" -DWORK_DIR="$work/$arch-callers" \
            -DMSVC_DIR="$VIQ_ROOT/tests/windows/msvc" -DCLANG=clang -DLLD_LINK=lld-link \
            -DDLLTOOL=llvm-dlltool -DCONSUMER_DIR="$VIQ_ROOT/tests/windows/dll_consumer" \
            -DMSVC_TARGET="$msvc_target" -DMSVC_MACHINE="$machine" \
            -DGENERATOR="Unix Makefiles" -DTOOLCHAIN_FILE="$toolchain" \
            -DCROSS_TOOLCHAIN_FILE="$VIQ_ROOT/cmake/toolchains/$triple.cmake" \
            -DC_COMPILER="$triple-gcc-win32" -DCXX_COMPILER="$triple-g++-win32" \
            -DPKG_CONFIG=pkg-config \
            -P "$VIQ_ROOT/tests/windows/check_windows_package.cmake"
    done
    for way in plain dllimport load; do
        cd "$work/$arch-callers/msvc/$way"
        expect_equal "$zip: consumer.exe (clang in MSVC mode, lld-link; $way) under Wine" \
            "$(viq_wine "$arch" "$windows" consumer.exe | tr -d '\r')" \
            "consumer: round trip and refused call ok"
    done
    cd "$work/$arch-callers/msvc_cmake/build"
    expect_equal "$zip: consumer.exe (CMake, clang-cl and lld-link) under Wine" \
        "$(viq_wine "$arch" "$windows" consumer.exe | tr -d '\r')" \
        "consumer: round trip and refused call ok"
    for way in find_package pkg_config; do
        cd "$work/$arch-callers/mingw/$way"
        expect_equal "$zip: dll_consumer.exe (mingw-w64, $way) under Wine" \
            "$(viq_wine "$arch" "$windows" dll_consumer.exe | tr -d '\r')" \
            "dllimport calls through the import table ok"
        expect_equal "$zip: dll_consumer_cpp.exe (mingw-w64, C++, $way) under Wine" \
            "$(viq_wine "$arch" "$windows" dll_consumer_cpp.exe | tr -d '\r' | tail -n 1)" \
            "round trip with exceptions: same; with std::error_code: same"
    done
    cd "$VIQ_ROOT"
}

viq_step "release: the win32 ZIP, built against with mingw-w64 and clang in MSVC mode, run under Wine as Windows 2000"
check_zip win32
viq_step "release: the win64 ZIP, the same for x64, run under 64-bit Wine as Windows XP x64"
check_zip win64

viq_step "release: the machine check refuses a stray image"
mkdir "$work/mixed"
cp "$work/win64/viqlib-$version-win64/bin/viqlib.dll" "$work/win32/viqlib-$version-win32/bin/viqc.dll" \
    "$work/mixed/"
if (check_machines mixed x86-64 "$work/mixed") 2>/dev/null; then
    fail "check_machines took a 32-bit viqc.dll beside a 64-bit viqlib.dll"
fi

viq_step "release: docs/windows.md's LoadLibraryA sample tells missing DLLs from DLLs of the other kind"
# The sample as the document gives it, built for each ZIP and run where its
# DLLs are missing (126) and where the other ZIP's DLLs lie (193).
python3 - "$VIQ_ROOT/docs/windows.md" >"$work/load_sample.c" <<'EOF'
import re, sys
blocks = re.findall(r"^```c\n(.*?)^```", open(sys.argv[1], encoding="utf-8").read(), re.M | re.S)
print(next(b for b in blocks if "LoadLibraryA" in b), end="")
EOF
for arch in win32 win64; do
    other=win64 triple=i686-w64-mingw32 windows=win2k
    [ "$arch" = win32 ] || other=win32 triple=x86_64-w64-mingw32 windows=winxp64
    mkdir -p "$work/load-$arch/missing" "$work/load-$arch/other"
    "$triple-gcc-win32" -Wall -Werror -I"$work/$arch/viqlib-$version-$arch/include" \
        "$work/load_sample.c" -o "$work/load-$arch/missing/load.exe"
    cp "$work/load-$arch/missing/load.exe" "$work/$other/viqlib-$version-$other"/bin/*.dll \
        "$work/load-$arch/other/"
    for case in "missing:not found beside the program" "other:a DLL of the other kind"; do
        cd "$work/load-$arch/${case%%:*}"
        if said="$(viq_wine "$arch" "$windows" load.exe 2>&1)"; then
            fail "$arch: the LoadLibraryA sample loaded DLLs that are ${case%%:*}"
        fi
        grep -q -F "${case#*:}" <<<"$said" ||
            fail "$arch: the LoadLibraryA sample, its DLLs ${case%%:*}, says: $said"
    done
done
cd "$VIQ_ROOT"

# check_tarball TARBALL MACHINE: unpacks dist/TARBALL.tar.gz into
# $work/TARBALL and checks its tree, all of it for MACHINE (image_machines.py's
# name); sets root to the unpacked tree.
check_tarball() {
    mkdir "$work/$1"
    tar -xzf "$dist/$1.tar.gz" -C "$work/$1"
    root="$work/$1/$1"
    expect_files "$root" LICENSE README CHANGELOG.md bin/viqmsg share/man/man1/viqmsg.1 \
        include/viq/viqlib.h include/viq/viqc.h include/viq/viqlib.hpp lib/libviqlib.so \
        lib/libviqc.so lib/cmake/viqlib/viqlibConfig.cmake \
        lib/cmake/viqlib/viqlibConfigVersion.cmake lib/pkgconfig/viqlib.pc lib/pkgconfig/viqc.pc \
        lib/libviqlib.a lib/libviqc.a
    check_header_version "$root/include"
    check_package_versions "$root/lib"
    check_shared_library "$root/lib" viqlib
    check_shared_library "$root/lib" viqc
    check_papers "$root" linux
    check_no_repository_scripts "$root/README" "$root/python/README.md" "$root/wireshark/README.md" \
        "$root"/share/man/man*/*
    check_machines "$1" "$2" "$root"
    check_hardening "$1" "$root"
    check_no_build_traces "$root"
}

viq_step "release: the tarball, built against with pkg-config and find_package"
check_tarball "$tarball" "$(uname -m | sed 's/_/-/')"
check_tooling "$root" run
check_package pkg_config "$root" lib
check_package find_package "$root" lib
check_package static_link "$root" lib
expect_equal "viqmsg --version" "$("$root/bin/viqmsg" --version)" "viqmsg $version"
mkdir "$work/tar-run" && cd "$work/tar-run"
round_trip "$root/bin/viqmsg"
cd "$VIQ_ROOT"

viq_step "release: the arm64 tarball, built against with the cross compiler, run under qemu-user"
tarball="viqlib-$version-linux-aarch64"
check_tarball "$tarball" aarch64
check_tooling "$root"
mkdir "$work/tar-aarch64-run" && cd "$work/tar-aarch64-run"
# As a user cross-compiles against an unpacked tree: pkg-config's flags for
# it alone, then the CMake package found under the cross build's find root.
flags="$(PKG_CONFIG_LIBDIR="$root/lib/pkgconfig" PKG_CONFIG_PATH= pkg-config --cflags --libs viqlib)"
# shellcheck disable=SC2086 # the flags are words
aarch64-linux-gnu-gcc -std=c99 -pedantic-errors -Wall -Wextra -Werror \
    "$VIQ_ROOT/examples/roundtrip.c" $flags -o consumer
# shellcheck disable=SC2086
aarch64-linux-gnu-g++ -std=c++17 -pedantic-errors -Wall -Wextra -Werror \
    "$VIQ_ROOT/examples/roundtrip.cpp" $flags -o consumer_cpp
cmake -S "$VIQ_ROOT/tests/package/consumer" -B find_package -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$VIQ_ROOT/cmake/toolchains/aarch64-linux-gnu.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_BUILD_TYPE=Release -DVIQ_REQUIRED_VERSION="$version" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    >find_package.log || { cat find_package.log >&2; fail "$tarball: find_package failed"; }
grep -q "found viqlib $version in $root/" find_package.log ||
    fail "$tarball: find_package found another viqlib: $(cat find_package.log)"
cmake --build find_package >/dev/null
check_machines "the arm64 consumers" aarch64 "$work/tar-aarch64-run"
for program in ./consumer find_package/consumer; do
    expect_equal "$tarball: $program under qemu" \
        "$(LD_LIBRARY_PATH="$root/lib" viq_qemu "$program" | tail -n 1)" "round trip ok"
done
for program in ./consumer_cpp find_package/consumer_cpp; do
    expect_equal "$tarball: $program under qemu" \
        "$(LD_LIBRARY_PATH="$root/lib" viq_qemu "$program" | tail -n 1)" \
        "round trip with exceptions: same; with std::error_code: same"
done
# viqmsg finds its libraries through its own run path.
expect_equal "$tarball: viqmsg --version under qemu" \
    "$(viq_qemu "$root/bin/viqmsg" --version)" "viqmsg $version"
round_trip viq_qemu "$root/bin/viqmsg"
cd "$VIQ_ROOT"

# check_deb_root ROOT MULTIARCH: the files of one architecture's packages,
# extracted into ROOT, whose libraries lie in usr/lib/MULTIARCH.
check_deb_root() {
    local root="$1/usr" libdir="$1/usr/lib/$2" name file
    check_hardening "the packages for $2" "$1"
    expect_files "$root" bin/viqmsg share/man/man1/viqmsg.1.gz share/man/man3/net_parse_authmsg.3.gz \
        include/viq/viqlib.h include/viq/viqc.h include/viq/viqlib.hpp \
        "lib/$2/libviqlib.so" "lib/$2/libviqc.so" "lib/$2/libviqlib.a" "lib/$2/libviqc.a" \
        share/doc/libviqlib-dev/examples/roundtrip.c share/doc/libviqlib-dev/examples/roundtrip.cpp
    expect_doc "$root" share/doc/libviqlib-dev/README "$VIQ_ROOT/packaging/debian/README"
    expect_doc "$root" share/doc/viqlib-wireshark/README.md "$VIQ_ROOT/tools/wireshark/README.md"
    # Where Debian's Wireshark of that architecture loads its Lua plugins.
    cmp -s "$libdir/wireshark/plugins/viq.lua" "$VIQ_ROOT/tools/wireshark/viq.lua" ||
        fail "$libdir/wireshark/plugins/viq.lua is not tools/wireshark/viq.lua"
    check_header_version "$root/include"
    check_package_versions "$libdir"
    check_shared_library "$libdir" viqlib
    check_shared_library "$libdir" viqc
    check_no_build_traces "$1"
    check_no_repository_scripts "$root"/share/doc/*/README* "$root"/share/man/man*/*
    # A system install names its folders plainly, so that pkg-config knows
    # them for the system's own and leaves them off the command line.
    for name in viqlib viqc; do
        expect_equal "prefix of $name.pc" "$(sed -n 's/^prefix=//p' "$libdir/pkgconfig/$name.pc")" /usr
        expect_equal "libdir of $name.pc" "$(sed -n 's/^libdir=//p' "$libdir/pkgconfig/$name.pc")" \
            "\${prefix}/lib/$2"
    done
    # Debian finds the libraries through the loader's own paths.
    for file in "$root/bin/viqmsg" "$libdir"/*.so.*.*; do
        if readelf -d "$file" | grep -q -E 'RPATH|RUNPATH'; then
            fail "$file has a run path: $(readelf -d "$file" | grep -E 'RPATH|RUNPATH')"
        fi
    done
}

viq_step "release: the Debian packages, extracted into a throwaway root"
root="$work/deb/usr"
for package in "${arch_packages[@]}" python3-viqlib; do
    file="$(deb "$package" "$deb_arch")"
    [ "$package" != python3-viqlib ] || file="$(deb "$package" all)"
    dpkg-deb -x "$file" "$work/deb"
    doc="$work/deb/usr/share/doc/$package"
    expect_files "$doc" copyright changelog.gz changelog.Debian.gz
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        "$doc/copyright" || fail "$package: copyright not machine-readable"
    # The project's own record of the release, not only Debian's.
    zgrep -q -F "## [$version]" "$doc/changelog.gz" ||
        fail "$package: changelog.gz holds no entry of $version"
done
libdir="$root/lib/$multiarch"
check_deb_root "$work/deb" "$multiarch"
if command -v tshark >/dev/null; then
    expect_equal "the global Lua plugins folder of this machine's tshark" \
        "$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')" \
        "/usr/lib/$multiarch/wireshark/plugins"
fi
# The module as in the tree, where Debian's python3 finds it.
for file in "$VIQ_ROOT"/python/viqlib/*.py "$VIQ_ROOT/python/viqlib/py.typed"; do
    cmp -s "$file" "$root/lib/python3/dist-packages/viqlib/$(basename "$file")" ||
        fail "python3-viqlib: no $(basename "$file") as in python/viqlib/"
done
expect_doc "$root" share/doc/python3-viqlib/README.md "$VIQ_ROOT/python/README.md"
# The CMake package works from anywhere it lies; the .pc files, plain, only
# under /usr, where the packages' own tests use them.
check_package find_package "$root" "lib/$multiarch"
expect_equal "the packaged viqmsg --version" \
    "$(LD_LIBRARY_PATH="$libdir" "$root/bin/viqmsg" --version)" "viqmsg $version"

# The packages of this machine's architecture and for all: the others could
# not run here.
tests/release/package_tests.sh "$dist"/*_"$deb_arch".deb "$dist"/*_all.deb ||
    fail "the packages' own tests failed"

viq_step "release: the arm64 Debian packages, extracted, their viqmsg run under qemu-user"
arm64="$work/deb-arm64"
arm64_multiarch="$(dpkg-architecture -aarm64 -qDEB_HOST_MULTIARCH 2>/dev/null)"
for package in "${arch_packages[@]}"; do
    dpkg-deb -x "$(deb "$package" arm64)" "$arm64"
    # The same files as this machine's package, in arm64's multiarch folder.
    expect_equal "the files of $package for arm64" \
        "$(dpkg-deb -c "$(deb "$package" arm64)" | awk '{print $6}' | sed "s|/$arm64_multiarch/|/MULTIARCH/|")" \
        "$(dpkg-deb -c "$(deb "$package" "$deb_arch")" | awk '{print $6}' | sed "s|/$multiarch/|/MULTIARCH/|")"
    # The same relations to viqlib's packages; the C library's own are
    # dpkg-shlibdeps' reading of each architecture's libc6.
    expect_equal "what $package for arm64 depends on beside libc6" \
        "$(dpkg-deb -f "$(deb "$package" arm64)" Depends | sed -E 's/libc6 \([^)]*\)(, )?//')" \
        "$(dpkg-deb -f "$(deb "$package" "$deb_arch")" Depends | sed -E 's/libc6 \([^)]*\)(, )?//')"
done
for package in libviqc1 libviqlib1; do
    for control in symbols shlibs; do
        seen="$(dpkg-deb -I "$(deb "$package" arm64)" "$control")" ||
            fail "$package for arm64 has no $control file"
        expect_equal "the $control file of $package for arm64" "$seen" \
            "$(dpkg-deb -I "$(deb "$package" "$deb_arch")" "$control")"
    done
done
check_machines "the arm64 packages" aarch64 "$arm64"
check_deb_root "$arm64" "$arm64_multiarch"
# The packaged viqmsg has no run path: the loader under qemu is told where
# the extracted libraries are.
arm64_viqmsg() {
    LD_LIBRARY_PATH="$arm64/usr/lib/$arm64_multiarch" viq_qemu "$arm64/usr/bin/viqmsg" "$@"
}
expect_equal "the arm64 packaged viqmsg --version under qemu" "$(arm64_viqmsg --version)" \
    "viqmsg $version"
mkdir "$work/deb-arm64-run" && cd "$work/deb-arm64-run"
round_trip arm64_viqmsg
cd "$VIQ_ROOT"

viq_step "release: debian/control names what the suite's configure looks for"
# The package build runs the suite: a need that Build-Depends leaves out
# would pass dpkg-checkbuilddeps in a clean room and stop the configure.
python3 tests/configure/check_test_choice.py --source "$VIQ_ROOT" --work "$work/test-choice" \
    --cmake cmake --generator "Unix Makefiles" --c-compiler cc --cxx-compiler c++ \
    --python /usr/bin/python3 --control "$VIQ_ROOT/debian/control" ||
    fail "debian/control lacks a build dependency of the test suite"

viq_step "release: lintian"
status=0
report="$(lintian --fail-on error,warning --pedantic --tag-display-limit 0 "$dist"/*.deb 2>&1)" ||
    status=$?
grep -v '^running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"

echo "release files checked in $((SECONDS - started)) s"
