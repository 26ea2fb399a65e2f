# SPDX-License-Identifier: MIT
# Cross-builds for 32-bit Windows with Debian's mingw-w64. The tests run
# what it builds under Wine (cmake/ViqWine.cmake sets that up).
#
#   cmake -S . -B build/windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
#
# Only the toolchain is named here. What makes the DLLs load on Windows 2000
# (target version, static GCC runtime, image versions) is set on the targets
# (cmake/ViqWindows.cmake), so another toolchain file that names the same
# compilers builds the same images.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 5.0)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VIQ_MINGW_TRIPLE i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
