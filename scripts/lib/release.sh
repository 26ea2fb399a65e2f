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

# What building the release files needs beside the builds themselves. The
# Debian packages' build dependencies come from debian/control, here and for
# the arm64 cross build (viq_need_build_deps); beside them, zip makes the
# Windows ZIPs, and a cross build of the packages takes for granted, as a
# native one does build-essential, what apt-get build-dep does not install:
# Debian's cross tool chain and the arm64 C and C++ libraries themselves,
# whose shlibs and symbols files dpkg-shlibdeps reads the packages'
# dependencies from.
viq_need_release_packages() {
    # gnupg signs SHA256SUMS when VIQ_SIGNING_KEY names a key
    # (viq_sign_sums).
    viq_need_packages zip crossbuild-essential-arm64 libc6-dev:arm64 libstdc++-12-dev:arm64 gnupg
    viq_need_build_deps arm64
}

# What the release tests need beside that: unzip, lintian and autopkgtest,
# which read, lint and test the files as their users and Debian do;
# build-essential, which the packages' tests (debian/tests/control) depend
# on; and gpgv, which checks the signature of SHA256SUMS against one key
# alone, as a user does.
viq_need_release_test_packages() {
    viq_need_release_packages
    viq_need_packages unzip lintian autopkgtest build-essential gpgv
}

# viq_export_tree DEST: the source tree as a build of it sees it, copied to
# DEST: the files that git knows of and the new ones it does not ignore, as
# they are in the working tree (outside git, all but the build output), with
# every time set to SOURCE_DATE_EPOCH.
viq_export_tree() {
    local dest="$1" file
    mkdir -p "$dest"
    if git -C "$VIQ_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$VIQ_ROOT" ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                # A file deleted in the working tree is left out, as a build
                # here would not see it.
                if [ -e "$VIQ_ROOT/$file" ] || [ -L "$VIQ_ROOT/$file" ]; then
                    printf '%s\0' "$file"
                fi
            done |
            tar -C "$VIQ_ROOT" --null -T - --mtime="@$SOURCE_DATE_EPOCH" -cf - |
            tar -C "$dest" -xf -
    else
        tar -C "$VIQ_ROOT" --exclude=./build --exclude=./dist --exclude='./dist.new.*' \
            --mtime="@$SOURCE_DATE_EPOCH" -cf - . | tar -C "$dest" -xf -
    fi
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

# viq_glibc_needed TREE: the highest GLIBC_ version node that the ELF files
# under TREE (programs and shared libraries) reference: the oldest GNU C
# library that runs all of them. readelf reads the images of every machine.
viq_glibc_needed() {
    find "$1" -type f \( -path '*/bin/*' -o -name '*.so.*' \) -print0 |
        xargs -0 readelf -V 2>/dev/null | grep -o 'GLIBC_[0-9][0-9.]*' |
        sed 's/^GLIBC_//' | sort -u -V | tail -n 1
}

# viq_release_papers KIND VERSION DIR: what a binary release carries beside
# its files: LICENSE, CHANGELOG.md and a short README of what is inside,
# the platform it needs and where the manual is. KIND is linux (README, with
# the C library that the binaries in DIR need; MACHINE, uname -m's name of
# their processor, defaults to this one's) or a Windows ZIP's win32 or win64
# (README.txt). In a ZIP every text to read (viq_zip_texts) gets CR LF line
# ends: Notepad before Windows 10 shows a file of LF ends as one line.
viq_release_papers() {
    local kind="$1" version="$2" dir="$3" machine="${4:-$(uname -m)}" platform
    cp "$VIQ_ROOT/LICENSE" "$VIQ_ROOT/CHANGELOG.md" "$dir/"
    case "$kind" in
    linux)
        sed -e "s/@VERSION@/$version/g" -e "s/@MACHINE@/$machine/g" \
            -e "s/@GLIBC@/$(viq_glibc_needed "$dir")/g" \
            "$VIQ_ROOT/packaging/linux/README" >"$dir/README"
        ;;
    win32 | win64)
        platform="32-bit (x86) Windows programs, Windows 2000 and later"
        [ "$kind" = win32 ] || platform="64-bit (x64) Windows programs, Windows XP x64 and later"
        sed -e "s/@VERSION@/$version/g" -e "s/@KIND@/$kind/g" -e "s/@PLATFORM@/$platform/g" \
            "$VIQ_ROOT/packaging/windows/README.txt" >"$dir/README.txt"
        viq_zip_texts "$dir" | xargs -0 sed -i 's/\r*$/\r/'
        ;;
    *)
        echo "viq_release_papers: unknown kind $kind" >&2
        return 1
        ;;
    esac
}

# viq_zip_texts DIR: the texts to read in the release tree DIR, NUL-separated:
# the READMEs, LICENSE, CHANGELOG.md and every other Markdown file.
viq_zip_texts() {
    find "$1" -type f \( -name '*.txt' -o -name '*.md' -o -name LICENSE \) -print0
}

# viq_write_sums DIR: DIR/SHA256SUMS over every archive and package in DIR.
viq_write_sums() {
    (cd "$1" && LC_ALL=C ls ./*.zip ./*.tar.gz ./*.deb | sed 's|^\./||' |
        xargs sha256sum >SHA256SUMS)
}

# viq_check_signing_key: says in one line whether SHA256SUMS will be signed.
# VIQ_SIGNING_KEY, when set, is the key id or fingerprint of a secret key in
# gpg's keyring (GNUPGHOME, as usual); one that gpg cannot sign with fails
# here, before the builds, rather than after them or with a list that a
# user would take for one we never sign.
viq_check_signing_key() {
    local key="${VIQ_SIGNING_KEY:-}" keyring="${GNUPGHOME:-$HOME/.gnupg}"
    if [ -z "$key" ]; then
        echo "VIQ_SIGNING_KEY is not set: SHA256SUMS will not be signed"
        return 0
    fi
    if ! gpg --batch --list-keys -- "$key" >/dev/null 2>&1; then
        echo "VIQ_SIGNING_KEY $key is not a key in $keyring" >&2
        return 1
    fi
    if ! gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1; then
        echo "VIQ_SIGNING_KEY $key has no secret key in $keyring" >&2
        return 1
    fi
    # A key that is expired, revoked or locked away from a batch run shows
    # only when it signs.
    if ! printf 'viqlib\n' | gpg --batch --local-user "$key" --detach-sign >/dev/null 2>&1; then
        echo "VIQ_SIGNING_KEY $key cannot sign here (gpg --local-user $key --detach-sign fails)" >&2
        return 1
    fi
    echo "SHA256SUMS will be signed with $key"
}

# viq_sign_sums DIR: DIR/SHA256SUMS.asc, a detached armoured signature of
# DIR/SHA256SUMS by VIQ_SIGNING_KEY; nothing when that is not set. The
# signature stays out of SHA256SUMS, and carries a time of its own.
viq_sign_sums() {
    [ -n "${VIQ_SIGNING_KEY:-}" ] || return 0
    gpg --batch --yes --armor --local-user "$VIQ_SIGNING_KEY" --detach-sign \
        --output "$1/SHA256SUMS.asc" "$1/SHA256SUMS"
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
