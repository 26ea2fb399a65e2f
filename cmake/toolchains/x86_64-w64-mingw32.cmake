# SPDX-License-Identifier: MIT
# Cross-builds for 64-bit Windows (x64) with Debian's mingw-w64. The tests run
# what it builds under Wine (cmake/ViqWine.cmake sets that up).
#
#   cmake -S . -B build/windows-x64 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
#
# Only the toolchain is named here. What makes the DLLs load on Windows XP
# x64 and Server 2003 x64 (target version, static GCC runtime, image
# versions) is set on the targets (cmake/ViqWindows.cmake), so another
# toolchain file that names the same compilers builds the same images.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 5.2)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VIQ_MINGW_TRIPLE x86_64-w64-mingw32)

# The -win32 compilers use the win32 thread model, whatever the unversioned
# names point to; the build refuses the posix one.
find_program(CMAKE_C_COMPILER NAMES ${VIQ_MINGW_TRIPLE}-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VIQ_MINGW_TRIPLE}-g++-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VIQ_MINGW_TRIPLE}-windres)
find_program(CMAKE_OBJDUMP NAMES ${VIQ_MINGW_TRIPLE}-objdump)

# A caller may name roots of its own (-DCMAKE_FIND_ROOT_PATH=...), where the
# packages it builds against lie.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VIQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

