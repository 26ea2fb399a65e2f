# SPDX-License-Identifier: MIT
# The release files: the Windows ZIP, the Linux tarball, the Debian packages
# and SHA256SUMS. Sourced after common.sh.
#
# Every file is made so that the same commit gives the same bytes whoever
# builds it, wherever, whenever: times come from SOURCE_DATE_EPOCH, entries
# are sorted, owners are root and modes are set, not taken from the umask.

# SOURCE_DATE_EPOCH, when unset, is the date of the commit being built. A
# tree outside git (an unpacked source archive) takes the time of its
# CMakeLists.txt, which such an archive keeps.
viq_source_date_epoch() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH="$(git -C "$VIQ_ROOT" log -1 --format=%ct 2>/dev/null ||
            stat -c %Y "$VIQ_ROOT/CMakeLists.txt")"
    fi
    export SOURCE_DATE_EPOCH
}

# viq_project_version BUILD_DIR: the version that project() set, as the
# configured build tree knows it.
viq_project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt"
}

# What building the release files needs beside the builds themselves.
viq_need_release_packages() {
    viq_need_packages zip dpkg-dev tar gzip
}

# What the release tests need beside that: the user's tools for each file,
# and libabigail for the ABI tests of the debug build.
viq_need_release_test_packages() {
    viq_need_release_packages
    viq_need_packages unzip lintian abigail-tools
}

# viq_settle TREE: modes that do not depend on the umask (0755 for folders
# and for files that their owner may run, 0644 for the rest) and every time
# set to SOURCE_DATE_EPOCH.
viq_settle() {
    local tree="$1"
    find "$tree" -type d -exec chmod 0755 {} +
    find "$tree" -type f -perm -u+x -exec chmod 0755 {} +
    find "$tree" -type f ! -perm -u+x -exec chmod 0644 {} +
    find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# viq_tarball PARENT NAME OUT: OUT, a gzipped tar of the folder PARENT/NAME.
viq_tarball() {
    local parent="$1" name="$2" out="$3"
    viq_settle "$parent/$name"
    # GNU format: no pax headers, which would carry access and change times.
    LC_ALL=C tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -C "$parent" -cf - "$name" | gzip -9n >"$out"
}

# viq_zip PARENT NAME OUT: OUT, a ZIP of the folder PARENT/NAME. A ZIP keeps
# local time, so it is made in UTC; -X leaves out the owner and the extra
# time fields.
viq_zip() {
    local parent="$1" name="$2" out="$3"
    viq_settle "$parent/$name"
    rm -f "$out"
    (cd "$parent" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -9 -q -@ "$out")
}

# viq_windows_readme VERSION OUT: the README.txt of the ZIP, with the line
# ends that Windows editors expect.
viq_windows_readme() {
    sed -e "s/@VERSION@/$1/g" -e 's/$/\r/' "$VIQ_ROOT/packaging/windows/README.txt" >"$2"
}

# viq_write_sums DIR: DIR/SHA256SUMS over every archive and package in DIR.
viq_write_sums() {
    (cd "$1" && LC_ALL=C ls ./*.zip ./*.tar.gz ./*.deb | sed 's|^\./||' |
        xargs sha256sum >SHA256SUMS)
}

# viq_tooling_files DIR: the Python module and the Wireshark dissector in the
# release tree DIR: python/ as `pip install` takes it, whose module also
# runs in place and finds the libraries in DIR/lib (DIR\bin on Windows), and
# wireshark/, the dissector with its README.
viq_tooling_files() {
    local dir="$1"
    mkdir -p "$dir/python/viqlib" "$dir/python/backend" "$dir/wireshark"
    cp "$VIQ_ROOT/python/pyproject.toml" "$VIQ_ROOT/python/README.md" "$dir/python/"
    cp "$VIQ_ROOT/python/backend/viqlib_backend.py" "$dir/python/backend/"
    cp "$VIQ_ROOT"/python/viqlib/*.py "$VIQ_ROOT/python/viqlib/py.typed" "$dir/python/viqlib/"
    cp "$VIQ_ROOT/tools/wireshark/viq.lua" "$VIQ_ROOT/tools/wireshark/README.md" "$dir/wireshark/"
}
