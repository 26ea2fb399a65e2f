# SPDX-License-Identifier: MIT
# Cross-builds for arm64 (aarch64) Linux with Debian's g++-aarch64-linux-gnu.
# The tests run what it builds under qemu-user (cmake/ViqQemu.cmake sets
# that up).
#
#   cmake -S . -B build/linux-aarch64 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# Only the toolchain is named here: the libraries' own settings are on their
# targets, so another toolchain file that names the same compilers builds
# the same libraries.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VIQ_CROSS_TRIPLE aarch64-linux-gnu)

find_program(CMAKE_C_COMPILER NAMES ${VIQ_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VIQ_CROSS_TRIPLE}-g++ REQUIRED)

# The target's C library and headers sit in Debian's cross tree
# (libc6-dev-arm64-cross), which the cross compiler searches by itself; the
# find root makes CMake's searches look there too, and nowhere else for
# libraries, headers and packages.
# A caller may name roots of its own (-DCMAKE_FIND_ROOT_PATH=...), where the
# packages it builds against lie.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VIQ_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
