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

# viq_architecture_known ARCH: whether dpkg knows ARCH, as native or as
# foreign.
viq_architecture_known() {
    [ "$1" = "$(dpkg --print-architecture)" ] || dpkg --print-foreign-architectures | grep -qx "$1"
}

# viq_need_architecture ARCH: dpkg knows ARCH; the package lists of a new
# one come with an update.
viq_need_architecture() {
    local architecture="$1"
    viq_architecture_known "$architecture" && return 0
    viq_need_root "dpkg --add-architecture $architecture && apt-get update"
    viq_step "adding the architecture $architecture"
    dpkg --add-architecture "$architecture"
    apt-get update
}

# viq_need_root COMMAND: stops, unless running as root, with COMMAND as what
# to run to get what is missing.
viq_need_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    echo "install what is missing with: sudo sh -c '$1'" >&2
    exit 1
}

# viq_need_packages PACKAGE...: installs missing packages when running as
# root, otherwise stops with the commands to run. A package named NAME:ARCH
# of a foreign architecture has that architecture added to dpkg first.
viq_need_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local architectures=() architecture command=""
    for package in "${missing[@]}"; do
        [[ $package == *:* ]] || continue
        architecture="${package##*:}"
        if ! viq_architecture_known "$architecture" &&
            [[ " ${architectures[*]} " != *" $architecture "* ]]; then
            architectures+=("$architecture")
            command+="dpkg --add-architecture $architecture && "
        fi
    done
    viq_need_root "${command}apt-get update && apt-get install -y ${missing[*]}"
    for architecture in "${architectures[@]}"; do
        viq_need_architecture "$architecture"
    done
    viq_step "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
        apt-get update
        apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# viq_need_build_deps [ARCH]: what debian/control's Build-Depends name, the
# one list of what building and testing the project needs: for this
# machine, the tests' needs (<!nocheck>) included; with ARCH, for a cross
# build of the architecture-dependent packages for ARCH, without them.
# dpkg-checkbuilddeps says whether anything is missing, and apt-get
# build-dep installs it from the same file.
viq_need_build_deps() {
    local check=(dpkg-checkbuilddeps) install=(apt-get build-dep -y --no-install-recommends)
    if [ -n "${1:-}" ]; then
        check+=(-B -a "$1" -P nocheck)
        install+=(--arch-only -a "$1" -P nocheck)
    fi
    if command -v dpkg-checkbuilddeps >/dev/null && "${check[@]}" >/dev/null 2>&1; then
        return 0
    fi
    viq_need_root "${1:+dpkg --add-architecture $1 && }apt-get update && ${install[*]} $VIQ_ROOT"
    [ -z "${1:-}" ] || viq_need_architecture "$1"
    viq_step "installing the build dependencies of debian/control${1:+ for $1}"
    export DEBIAN_FRONTEND=noninteractive
    if ! "${install[@]}" ./; then
        apt-get update
        "${install[@]}" ./
    fi
}

# What every build needs: the Debian package's build dependencies.
viq_need_base_packages() {
    viq_need_build_deps
}

# Tools that some tests need and the package build does without (its suite
# leaves their tests out and says so): clang++ compiles <viq/viqlib.hpp> by
# itself beside g++, and clang the documents' Windows snippets in MSVC
# mode; mandoc and man-db lint and show the manual pages; abigail-tools
# compares the libraries with their ABI baselines.
viq_need_test_tool_packages() {
    viq_need_packages clang-14 mandoc man-db abigail-tools
}

# What scripts/lint runs: the versions of clang-tidy and clang-format that
# go with clang-14, whose clang-format the sources are laid out with.
viq_need_lint_packages() {
    viq_need_packages clang-tidy-14 clang-format-14 cppcheck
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
