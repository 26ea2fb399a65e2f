# SPDX-License-Identifier: MIT
# The Debian packages, laid out as Debian lays out shared libraries: one
# runtime package per SONAME (libviqc1, libviqlib1) with its shlibs and
# symbols files, libviqlib-dev with what a build against them needs, and
# viqmsg with the tool. Sourced after common.sh and release.sh.

VIQ_DEB_MAINTAINER="${VIQ_DEB_MAINTAINER:-viqlib authors <viqlib@example.org>}"

# viq_deb_package_name SONAME: Debian's name for the runtime package of a
# library: libviqc.so.1 gives libviqc1, and a name that ends in a digit
# takes a dash before the version (libfoo2.so.1: libfoo2-1).
viq_deb_package_name() {
    local name="${1%%.so.*}" version="${1##*.so.}"
    case "$name" in
    *[0-9]) echo "$name-$version" ;;
    *) echo "$name$version" ;;
    esac
}

viq_deb_soname() {
    objdump -p "$1" | sed -n 's/^ *SONAME *//p'
}

# viq_deb_docs PACKAGE_ROOT PACKAGE VERSION: the copyright in Debian's
# machine-readable form, with the licence's own text, and the changelog of
# the package, which for a package without a Debian revision is this one.
viq_deb_docs() {
    local root="$1" package="$2" version="$3"
    local doc="$root/usr/share/doc/$package"
    mkdir -p "$doc"
    {
        echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
        echo "Upstream-Name: viqlib"
        echo
        echo "Files: *"
        # Debian wants the years; the licence names none, and 2026 saw the
        # first release.
        local year
        year="$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)"
        [ "$year" = 2026 ] || year="2026-$year"
        echo "Copyright: $year the viqlib authors"
        echo "License: MIT"
        echo
        echo "License: MIT"
        # The licence's text after its title and copyright line, with an
        # empty line written as " ." as the format asks.
        sed -n '/^Permission/,$p' "$VIQ_ROOT/LICENSE" | sed -e 's/^$/./' -e 's/^/ /'
    } >"$doc/copyright"
    {
        echo "viqlib ($version) unstable; urgency=medium"
        echo
        echo "  * Release $version; see CHANGELOG.md of the sources."
        echo
        echo " -- $VIQ_DEB_MAINTAINER  $(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
    } | gzip -9n >"$doc/changelog.gz"
}

# viq_deb_depends WORK PACKAGE: the Depends that the ELF files of the
# package built in WORK/debian/PACKAGE need, from dpkg-shlibdeps, which reads
# the symbols files of the packages built beside it and of the system.
viq_deb_depends() (
    # dpkg-shlibdeps wants each file named by its path in its package's
    # folder, from the folder that holds debian/.
    cd "$1"
    files=$(find "debian/$2" -type f \( -name '*.so.*' -o -path '*/bin/*' \) | LC_ALL=C sort)
    if [ -n "$files" ]; then
        # shellcheck disable=SC2086
        dpkg-shlibdeps -O $(printf -- '-l%s ' debian/*/usr/lib/*) $files |
            sed -n 's/^shlibs:Depends=//p'
    fi
)

# viq_deb_build PACKAGE_ROOT PACKAGE VERSION OUT_DIR SECTION MULTI_ARCH DEPENDS
# then the description on standard input (synopsis first).
viq_deb_build() {
    local root="$1" package="$2" version="$3" out="$4" section="$5" multi_arch="$6"
    local depends="$7" arch size synopsis
    IFS= read -r synopsis
    arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
    viq_deb_docs "$root" "$package" "$version"
    mkdir -p "$root/DEBIAN"
    (cd "$root" && find . -path ./DEBIAN -prune -o -type f -print | sed 's|^\./||' |
        LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
    # In KiB as dpkg-gencontrol counts it: each file rounded up, one for each
    # folder and link; what a folder takes on disk depends on the file system.
    size=$(cd "$root" && find . -path ./DEBIAN -prune -o -printf '%y %s\n' |
        awk '$1 == "f" { kib += int(($2 + 1023) / 1024); next } { kib += 1 } END { print kib }')
    {
        echo "Package: $package"
        echo "Source: viqlib"
        echo "Version: $version"
        echo "Architecture: $arch"
        echo "Maintainer: $VIQ_DEB_MAINTAINER"
        echo "Installed-Size: $size"
        [ -z "$depends" ] || echo "Depends: $depends"
        echo "Section: $section"
        echo "Priority: optional"
        echo "Multi-Arch: $multi_arch"
        echo "Description: $synopsis"
        sed -e 's/^$/./' -e 's/^/ /'
    } >"$root/DEBIAN/control"
    viq_settle "$root"
    # A shared library's file is read, never run.
    find "$root" -type f -name '*.so.*' -exec chmod 0644 {} +
    dpkg-deb --root-owner-group --threads-max=1 -Zxz -z9 --build "$root" \
        "$out/${package}_${version}_${arch}.deb" >/dev/null
}

# viq_debs DESTDIR WORK OUT VERSION: splits an install with prefix /usr in
# DESTDIR into the packages, built under WORK/debian/<package>/, and writes
# the .deb files into OUT. Fails when a file of the install would go into
# no package.
viq_debs() {
    local destdir="$1" work="$2" out="$3" version="$4"
    local multiarch libdir names=() library file soname package depends
    multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
    libdir="usr/lib/$multiarch"
    rm -rf "$work" && mkdir -p "$work/debian"
    # The companion first: dpkg-shlibdeps of libviqlib1 reads its symbols.
    for library in viqc viqlib; do
        names+=("$(viq_deb_package_name "$(viq_deb_soname "$destdir/$libdir/lib$library.so")")")
    done
    # What dpkg-shlibdeps reads of the source package: the names of the
    # packages built from it.
    {
        echo "Source: viqlib"
        for package in "${names[@]}" libviqlib-dev viqmsg; do
            printf '\nPackage: %s\nArchitecture: any\n' "$package"
        done
    } >"$work/debian/control"

    # Stripped as Debian strips: of their symbol tables, and of the notes and
    # compiler versions that no program reads.
    find "$destdir" -type f \( -name '*.so.*' -o -path '*/bin/*' \) -exec \
        strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +

    # Debian keeps manual pages compressed.
    if [ -d "$destdir/usr/share/man" ]; then
        find "$destdir/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
    fi

    for library in viqc viqlib; do
        file="$(readlink -f "$destdir/$libdir/lib$library.so")"
        soname="$(viq_deb_soname "$file")"
        package="$(viq_deb_package_name "$soname")"
        mkdir -p "$work/debian/$package/$libdir" "$work/debian/$package/DEBIAN"
        mv "$file" "$destdir/$libdir/$soname" "$work/debian/$package/$libdir/"
        cmake -DDEF="$VIQ_ROOT/$(viq_deb_def_of "$library")" \
            -DLIBRARY="$work/debian/$package/$libdir/$(basename "$file")" \
            -DSONAME="$soname" -DPACKAGE="$package" -DDEV_PACKAGE=libviqlib-dev \
            -DVERSION="$version" \
            -DOUT="$work/debian/$package/DEBIAN/symbols" \
            -P "$VIQ_ROOT/packaging/debian/symbols.cmake"
        echo "${soname%%.so.*} ${soname##*.so.} $package (>= $version)" \
            >"$work/debian/$package/DEBIAN/shlibs"
        echo "activate-noawait ldconfig" >"$work/debian/$package/DEBIAN/triggers"
        depends="$(viq_deb_depends "$work" "$package")"
        viq_deb_build "$work/debian/$package" "$package" "$version" "$out" libs same \
            "$depends" <<EOF
$(viq_deb_synopsis "$library")
$(viq_deb_description "$library")

This package holds the shared library $soname.
EOF
    done

    local dev="$work/debian/libviqlib-dev"
    mkdir -p "$dev/usr" "$dev/$libdir"
    mv "$destdir/usr/include" "$dev/usr/"
    mv "$destdir/$libdir"/*.so "$destdir/$libdir/cmake" "$destdir/$libdir/pkgconfig" "$dev/$libdir/"
    # The section 3 manual goes with the headers it explains.
    if [ -d "$destdir/usr/share/man/man3" ]; then
        mkdir -p "$dev/usr/share/man"
        mv "$destdir/usr/share/man/man3" "$dev/usr/share/man/"
    fi
    viq_deb_build "$dev" libviqlib-dev "$version" "$out" libdevel same \
        "${names[1]} (= $version), ${names[0]} (= $version)" <<EOF
development files of viqlib and its companion viqc
$(viq_deb_description viqlib)

This package holds the headers <viq/viqlib.h> and <viq/viqc.h>, the C++
header <viq/viqlib.hpp>, the links that the linker follows to the shared
libraries, the CMake package (find_package(viqlib CONFIG)), the
pkg-config files viqlib.pc and viqc.pc, and the manual pages of section 3.
EOF

    local tool="$work/debian/viqmsg"
    mkdir -p "$tool/usr" "$tool/DEBIAN"
    mv "$destdir/usr/bin" "$tool/usr/"
    if [ -d "$destdir/usr/share/man" ]; then
        mkdir -p "$tool/usr/share"
        mv "$destdir/usr/share/man" "$tool/usr/share/"
    fi
    depends="$(viq_deb_depends "$work" viqmsg)"
    viq_deb_build "$tool" viqmsg "$version" "$out" utils foreign "$depends" <<EOF
makes and inspects VIQ authentication messages
viqmsg builds an authentication message from two fields and a payload file,
and parses a message back into its fields and payload, printed as text, as
a hex dump or as JSON. It is built on the shared libraries of viqlib.
EOF

    local left
    left="$(find "$destdir" ! -type d)"
    if [ -n "$left" ]; then
        echo "debian: files of the install that no package takes:" >&2
        echo "$left" >&2
        return 1
    fi
}

viq_deb_def_of() {
    case "$1" in
    viqc) echo viq/companion/viqc.def ;;
    viqlib) echo viq/viqlib/viqlib.def ;;
    esac
}

viq_deb_synopsis() {
    case "$1" in
    viqc) echo "companion runtime of viqlib" ;;
    viqlib) echo "builds and parses the VIQ authentication message" ;;
    esac
}

viq_deb_description() {
    case "$1" in
    viqc)
        cat <<EOF
viqc allocates and releases every block that viqlib hands out, trims text
in place and sets up the packages that carry payload bytes.
EOF
        ;;
    viqlib)
        cat <<EOF
viqlib builds the authentication message of the VIQ protocol (the header
line "VIQ first second" and a line feed, then payload bytes) and parses it
back. It does no I/O and keeps no state; its companion runtime viqc
allocates what it returns.
EOF
        ;;
    esac
}
