# SPDX-License-Identifier: MIT
# The MSVC toolchain as CMake drives it, with clang-cl and lld-link standing
# in for Microsoft's cl and link: CMake takes them for MSVC (MSVC is set),
# as a Windows developer's project would see Visual C++. There is no Windows
# SDK and no MSVC C runtime here, so nothing may link them: CMake checks the
# compiler by building a static library, and the programs name their own
# entry point and the KERNEL32.lib that VIQ_KERNEL32_LIB gives.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=clang_cl_toolchain.cmake
#         -DVIQ_MSVC_PROCESSOR=x86|AMD64 -DVIQ_KERNEL32_LIB=kernel32.lib ...
# The checks that CMake builds read this file again, and need the same.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VIQ_MSVC_PROCESSOR VIQ_KERNEL32_LIB)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VIQ_MSVC_PROCESSOR})
if(VIQ_MSVC_PROCESSOR STREQUAL "AMD64")
    set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
else()
    set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
endif()
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Instead of kernel32.lib user32.lib ... of the SDK.
set(CMAKE_C_STANDARD_LIBRARIES "\"${VIQ_KERNEL32_LIB}\"" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "/manifest:no")
