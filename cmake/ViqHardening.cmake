# SPDX-License-Identifier: MIT
# The hardening of every image this project builds, in one place, so that
# the archives' images carry what Debian's hardening=+all gives the
# packages'. Included by the top-level CMakeLists.txt before any target; the
# settings reach this project's targets and none of a parent project that
# add_subdirectory()s it.
#
# ELF (Linux): a stack protector on every function with an array or an
# address taken (-fstack-protector-strong); glibc's checked string and
# stdio calls wherever the code is optimised, which they need
# (_FORTIFY_SOURCE=2); format strings that cannot come from data
# (-Werror=format-security); the relocations resolved at load and then
# made read-only (full RELRO: -z relro -z now); programs loaded at a random
# address (PIE). The package build passes the same flags through CFLAGS and
# LDFLAGS: repeating them changes nothing, and _FORTIFY_SOURCE is left to
# flags that set it already, which a second definition would clash with.
#
# PE (mingw-w64): a random load address (--dynamicbase, and on x64 the full
# 64-bit range, --high-entropy-va) and no code run from data (--nxcompat),
# which binutils gives by default; stated here so that no other binutils
# drops them. No stack protector and no fortified calls: mingw-w64's come
# from libssp, as libssp-0.dll or, linked in, with a canary drawn through
# ADVAPI32.dll, and a DLL of ours imports neither
# (tests/windows/windows2000_imports.txt).
#
# A sanitizer build goes without the stack protector and _FORTIFY_SOURCE:
# the sanitizer checks the same bounds more closely, and glibc's checked
# calls would come between it and the functions it watches.

option(VIQ_HARDENING "Build with the stack protector, checked calls, full RELRO and PIE" ON)
if(NOT VIQ_HARDENING OR MSVC)
    return()
endif()

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wformat;-Werror=format-security>")

if(MINGW)
    add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        add_link_options(LINKER:--high-entropy-va)
    endif()
    return()
endif()
if(WIN32 OR APPLE)
    return()
endif()

set(viq_given_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
if(NOT viq_given_flags MATCHES "-fsanitize=")
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>")
    if(NOT viq_given_flags MATCHES "_FORTIFY_SOURCE")
        # -U first: a compiler may define it already.
        add_compile_options(
            "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()
endif()

add_link_options(LINKER:-z,relro LINKER:-z,now)

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
if(CMAKE_C_LINK_PIE_SUPPORTED AND CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
