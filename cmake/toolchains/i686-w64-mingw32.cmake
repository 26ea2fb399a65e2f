# Cross-builds for 32-bit Windows 2000 and later with Debian's mingw-w64,
# and runs what it builds under Wine.
#
#   cmake -S . -B build/windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
#
# What decides whether a Windows 2000 loader takes the DLLs is pinned here
# rather than left to the toolchain's defaults, so that an upgraded mingw-w64
# or binutils cannot raise it unnoticed.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 5.0)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VIQ_MINGW_TRIPLE i686-w64-mingw32)

# The -win32 compilers use the win32 thread model. The posix ones make every
# C++ binary depend on libwinpthread-1.dll, and linking that statically
# imports GetTickCount64, which Windows 2000 and XP lack.
find_program(CMAKE_C_COMPILER NAMES ${VIQ_MINGW_TRIPLE}-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VIQ_MINGW_TRIPLE}-g++-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VIQ_MINGW_TRIPLE}-windres)
find_program(CMAKE_OBJDUMP NAMES ${VIQ_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VIQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and try_run start the Windows programs through Wine.
find_program(VIQ_WINE NAMES wine)
if(VIQ_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VIQ_WINE})
endif()

# mingw-w64's headers default to Windows 10 and would declare, and let the
# code call, what Windows 2000 does not have.
set(_viq_target_defines "-D_WIN32_WINNT=0x0500 -DWINVER=0x0500")
set(CMAKE_C_FLAGS_INIT "${_viq_target_defines}")
set(CMAKE_CXX_FLAGS_INIT "${_viq_target_defines}")
set(CMAKE_RC_FLAGS_INIT "${_viq_target_defines}")

# The image says Windows 2000 (5.0) is enough to load it; binutils would
# otherwise write its own default. The GCC runtime is linked in, so no
# libgcc_s_dw2-1.dll or libstdc++-6.dll has to ship beside ours; the C
# runtime stays msvcrt.dll, which every Windows since 2000 has.
set(_viq_target_link_flags
    "-static-libgcc -static-libstdc++ -Wl,--major-os-version,5,--minor-os-version,0,--major-subsystem-version,5,--minor-subsystem-version,0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_viq_target_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_viq_target_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_viq_target_link_flags}")
