# SPDX-License-Identifier: MIT
# What the two mingw-w64 toolchain files share, once VIQ_MINGW_TRIPLE names
# the target: Debian's compilers of that triple and its find root.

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
