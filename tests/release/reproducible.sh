#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: tests/release/reproducible.sh [DIST]
#
# The same commit builds the same release files: HEAD is cloned into folders
# of different names and scripts/build runs in each, one after the other,
# each with another time zone and umask than this shell's, and their
# SHA256SUMS must be the same byte for byte (a SHA256SUMS.asc, made when
# VIQ_SIGNING_KEY is set, is not in it: a signature holds its own time, and
# the list it signs is what must not change). The clones' package builds
# leave out the test suite (nocheck), which the first package build has run
# on the same sources and which makes none of the files compared. DIST, the dist/ that
# scripts/build has just made here, stands in for the first clone when the
# working tree is exactly HEAD; otherwise two clones are built. On a
# difference, the unpacked trees of the files that differ are compared.
source "$(dirname "$0")/../../scripts/lib/common.sh"

started=$SECONDS
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# build_clone NAME TZ UMASK: dist/ of a fresh clone of HEAD in WORK/NAME.
build_clone() {
    echo "building $work/$1 with TZ=$2 and umask $3"
    (umask "$3" && git clone -q "$VIQ_ROOT" "$work/$1" &&
        cd "$work/$1" && git checkout -q --detach "$(git -C "$VIQ_ROOT" rev-parse HEAD)" &&
        TZ="$2" DEB_BUILD_OPTIONS=nocheck scripts/build >"$work/$1.log" 2>&1) || {
        tail -n 30 "$work/$1.log" >&2
        echo "reproducible: scripts/build failed in the clone $1" >&2
        exit 1
    }
}

# unpack FILE DIR: the archive or package FILE, unpacked into DIR.
unpack() {
    mkdir -p "$2"
    case "$1" in
    *.zip) (cd "$2" && unzip -q "$1") ;;
    *.tar.gz) tar -xzf "$1" -C "$2" ;;
    *.deb) dpkg-deb -R "$1" "$2" ;;
    esac
}

if [ -n "${1:-}" ] && [ -z "$(git status --porcelain --untracked-files=no)" ]; then
    first="$(cd "$1" && pwd)"
else
    build_clone first-clone Pacific/Kiritimati 0027
    first="$work/first-clone/dist"
fi
build_clone second-clone-elsewhere America/Adak 0077
second="$work/second-clone-elsewhere/dist"

if ! cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS"; then
    diff "$first/SHA256SUMS" "$second/SHA256SUMS" >&2 || true
    for file in $(diff <(cat "$first/SHA256SUMS") <(cat "$second/SHA256SUMS") |
        sed -n 's/^< [0-9a-f]*  //p'); do
        unpack "$first/$file" "$work/diff/first/$file"
        unpack "$second/$file" "$work/diff/second/$file"
        diff -r "$work/diff/first/$file" "$work/diff/second/$file" >&2 || true
    done
    echo "reproducible: the two builds of $(git rev-parse --short HEAD) differ" >&2
    exit 1
fi
echo "the same SHA256SUMS from two builds of $(git rev-parse --short HEAD), in $((SECONDS - started)) s:"
cat "$first/SHA256SUMS"
