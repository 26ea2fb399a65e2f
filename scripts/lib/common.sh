# SPDX-License-Identifier: MIT
# Shared by the project's scripts: run from the repository root, fail on the
# first error, and make sure the Debian packages a step needs are there.
set -euo pipefail

VIQ_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$VIQ_ROOT"

# How many compilers and tests run at once: VIQ_JOBS, or one per CPU.
case "${VIQ_JOBS:-}" in
*[!0-9]* | 0 | 0[0-9]*)
    echo "VIQ_JOBS must be a number of jobs, not '$VIQ_JOBS'" >&2
    exit 2
    ;;
esac
viq_jobs() {
    echo "${VIQ_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

viq_step() {
    printf '\n== %s\n' "$*"
}

# viq_leg TITLE COMMAND...: runs one leg of a script and says what it cost.
viq_leg() {
    local title="$1" started=$SECONDS
    shift
    viq_step "$title"
    "$@"
    printf '== %s: %d s\n' "$title" "$((SECONDS - started))"
}

# viq_need_packages PACKAGE...: installs missing packages when running as
# root, otherwise stops with the commands to run. A package named NAME:ARCH
# of a foreign architecture has that architecture added to dpkg first.
viq_need_packages() {
    local missing=() architectures=()
    local package architecture
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
            missing+=("$package")
            if [[ $package == *:* ]]; then
                architecture="${package##*:}"
                if [ "$architecture" != "$(dpkg --print-architecture)" ] &&
                    ! dpkg --print-foreign-architectures | grep -qx "$architecture" &&
                    [[ " ${architectures[*]} " != *" $architecture "* ]]; then
                    architectures+=("$architecture")
                fi
            fi
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        viq_step "installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        if [ ${#architectures[@]} -gt 0 ]; then
            for architecture in "${architectures[@]}"; do
                dpkg --add-architecture "$architecture"
            done
            # The new architecture's package lists come only with an update.
            apt-get update
        fi
        if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
            apt-get update
            apt-get install -y --no-install-recommends "${missing[@]}"
        fi
    else
        echo "missing packages: ${missing[*]}" >&2
        echo "install them with:" >&2
        for architecture in "${architectures[@]}"; do
            echo "  sudo dpkg --add-architecture $architecture" >&2
        done
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# The packages every build needs.
viq_need_base_packages() {
    # pkg-config and Python 3 serve the installed-package and viqmsg tests,
    # which every configure of the test tree looks for; clang++ compiles
    # <viq/viqlib.hpp> by itself beside g++; mandoc and man-db lint and show
    # the manual pages, and mandoc renders them for the Windows install.
    viq_need_packages cmake make g++ clang-14 binutils libgtest-dev libgmock-dev pkgconf python3 mandoc man-db
}

# What scripts/lint runs: the versions of clang-tidy and clang-format that
# go with clang-14, whose clang-format the sources are laid out with.
viq_need_lint_packages() {
    viq_need_packages clang-tidy-14 clang-format-14 cppcheck
}

# What the test tree needs beside them for the Python module's tests
# (pytest, hypothesis, and venv for the installing test) and the Wireshark
# dissector's (tshark with text2pcap); its configure stops without them.
viq_need_tooling_test_packages() {
    viq_need_packages python3-pytest python3-hypothesis python3-venv tshark
}

# What the benchmark needs beside them (scripts/test builds it too).
viq_need_bench_packages() {
    viq_need_packages libbenchmark-dev
}

# What the 32-bit (-m32) sanitizer leg needs: the i386 C and C++ libraries
# and sanitizer runtimes, and GoogleTest as sources, since Debian's built
# GoogleTest is for the native architecture only. Not g++-multilib: that
# package conflicts with Debian's cross compilers, which the aarch64 leg
# needs; the i386 kernel headers stand in for the /usr/include/asm link it
# would make.
viq_need_m32_packages() {
    viq_need_packages g++-12-multilib linux-libc-dev:i386 googletest
}

# What the arm64 Linux leg needs: Debian's cross compilers for aarch64 with
# the target's C and C++ libraries, qemu-user to run what they build, and
# GoogleTest as sources, built for the target.
viq_need_aarch64_packages() {
    viq_need_packages g++-aarch64-linux-gnu qemu-user googletest
}

# viq_qemu PROGRAM [ARGUMENT...]: runs an arm64 Linux program under qemu-user,
# with the target's loader and C library from Debian's cross tree alone, as
# the arm64 leg's tests run theirs (cmake/viq_qemu.sh says why).
viq_qemu() {
    "$VIQ_ROOT/cmake/viq_qemu.sh" qemu-aarch64 /usr/aarch64-linux-gnu "$@"
}
