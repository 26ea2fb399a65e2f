#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: tests/release/package_tests.sh DEB...
#
# The packages' own tests (debian/tests/control) against the packages DEB,
# installed as a user installs them but without changing this machine's
# packages: everything runs in a mount namespace of its own (unshare -m),
# which nothing outside it sees.
#
# As root, autopkgtest's null runner installs DEB and the tests' Depends in
# that namespace, where /usr, /etc and /var are overlays whose written layer
# is a throwaway folder, and the apt sources are emptied, so that nothing is
# fetched: the Depends besides DEB must be installed already. Without root,
# the test scripts themselves run under a user namespace, with the files of
# the extracted packages laid read-only over /usr.
source "$(dirname "$0")/../../scripts/lib/common.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

[ $# -gt 0 ] || {
    echo "usage: $0 DEB..." >&2
    exit 2
}
# The packages are copied beside the tests: the namespace's overlay of /var
# would hide a folder mounted below it, where the caller's may lie.
debs=()
mkdir "$work/debs"
for deb in "$@"; do
    cp "$deb" "$work/debs/"
    debs+=("$work/debs/$(basename "$deb")")
done

if [ "$(id -u)" -eq 0 ] && command -v autopkgtest >/dev/null; then
    viq_step "package tests: autopkgtest (null runner) in a throwaway mount namespace"
    # autopkgtest takes its tests from a source tree, and copies it.
    mkdir "$work/source"
    chmod 0755 "$work"
    cp -R debian "$work/source/"
    status=0
    # shellcheck disable=SC2016
    unshare -m --propagation private sh -ec '
        work="$1"
        shift
        for dir in usr etc var; do
            mkdir -p "$work/layers/$dir/upper" "$work/layers/$dir/work"
            mount -t overlay "viq-$dir" \
                -o "lowerdir=/$dir,upperdir=$work/layers/$dir/upper,workdir=$work/layers/$dir/work" "/$dir"
        done
        rm -f /etc/apt/sources.list
        rm -rf /etc/apt/sources.list.d
        mkdir /etc/apt/sources.list.d
        # apt reads the packages of the tests as its own unprivileged user.
        mkdir -m 0755 "$work/tmp"
        TMPDIR="$work/tmp" exec autopkgtest --output-dir="$work/out" "$@" "$work/source/" -- null' \
        sh "$work" "${debs[@]}" >"$work/autopkgtest.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$work/autopkgtest.log" >&2
        echo "package tests: autopkgtest exited with $status" >&2
        exit 1
    fi
    cat "$work/out/summary"
else
    viq_step "package tests: the scripts, under a user namespace, on the extracted packages over /usr"
    for deb in "${debs[@]}"; do
        dpkg-deb -x "$deb" "$work/root"
    done
    tests="$(sed -n 's/^Tests://p' debian/tests/control | tr ',' ' ')"
    [ -n "$tests" ] || {
        echo "package tests: debian/tests/control names no test" >&2
        exit 1
    }
    for test in $tests; do
        mkdir "$work/tmp-$test"
        # shellcheck disable=SC2016
        unshare -r -m --propagation private sh -c '
            mount -t overlay viq-packages -o "lowerdir=$1/usr:/usr" /usr &&
                AUTOPKGTEST_TMP="$2" exec "$3"' \
            sh "$work/root" "$work/tmp-$test" "$VIQ_ROOT/debian/tests/$test" ||
            {
                echo "package tests: $test failed" >&2
                exit 1
            }
        echo "$test PASS"
    done
fi
