# SPDX-License-Identifier: MIT
# What a mingw-w64 build needs so that its DLLs and programs load on a bare
# Windows 2000 (32-bit x86) or a bare Windows XP x64 / Server 2003 x64
# (x64, NT 5.2: the first 64-bit Windows) with nothing of the compiler's
# beside them. It sits here and not in a toolchain file, so that a toolchain
# file that only names the compilers (as users and distributions write them)
# builds the same images.
# Included by the top-level CMakeLists.txt under if(MINGW); the settings
# reach every target this project defines (libraries, viqmsg, tests and
# examples), and none of a parent project that add_subdirectory()s it.

# The oldest Windows of each architecture: its version as the image states
# it, and as _WIN32_WINNT spells it.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VIQ_WINDOWS_MAJOR 5)
    set(VIQ_WINDOWS_MINOR 2)
    set(VIQ_WIN32_WINNT 0x0502)
    set(VIQ_MSVC_MACHINE x64)
else()
    set(VIQ_WINDOWS_MAJOR 5)
    set(VIQ_WINDOWS_MINOR 0)
    set(VIQ_WIN32_WINNT 0x0500)
    set(VIQ_MSVC_MACHINE x86)
endif()

# mingw-w64's headers default to Windows 10 and would declare, and let the
# code call, what the oldest Windows does not have. The resource compiler
# reads the same headers.
add_compile_definitions(_WIN32_WINNT=${VIQ_WIN32_WINNT} WINVER=${VIQ_WIN32_WINNT})

# The GCC runtime is linked in, so that no libgcc_s_dw2-1.dll or
# libstdc++-6.dll has to ship beside ours; the C runtime stays msvcrt.dll,
# which every Windows since 2000 has (its 64-bit one every x64 Windows). The
# image says that the oldest Windows (5.0, or 5.2 for x64) is enough to load
# it; binutils would otherwise write its own default.
add_link_options(-static-libgcc -static-libstdc++
    LINKER:--major-os-version,${VIQ_WINDOWS_MAJOR},--minor-os-version,${VIQ_WINDOWS_MINOR}
    LINKER:--major-subsystem-version,${VIQ_WINDOWS_MAJOR},--minor-subsystem-version,${VIQ_WINDOWS_MINOR})

# GCC's posix thread model makes every C++ image need libwinpthread-1.dll,
# and linking that statically imports GetTickCount64, which Windows 2000, XP
# and Server 2003 lack: only the win32 thread model builds DLLs that load
# there.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -v
    ERROR_VARIABLE viq_compiler_version OUTPUT_QUIET)
if(viq_compiler_version MATCHES "Thread model: ([a-z0-9]+)"
        AND NOT CMAKE_MATCH_1 STREQUAL "win32")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} uses the ${CMAKE_MATCH_1} thread model, "
        "whose images need libwinpthread-1.dll; use the win32 one "
        "(Debian: i686-w64-mingw32-g++-win32 or x86_64-w64-mingw32-g++-win32, packages "
        "g++-mingw-w64-i686-win32 and g++-mingw-w64-x86-64-win32)")
endif()

# MSVC import libraries (viqlib.lib, viqc.lib) beside the GNU ones, for
# callers who link with Visual C++. They are made from the same .def file
# that gives the DLL its exports, so the two cannot disagree.
option(VIQ_MSVC_IMPORT_LIBRARIES "Make MSVC import libraries (.lib) of the DLLs (needs lld-link)" ON)
if(VIQ_MSVC_IMPORT_LIBRARIES)
    # LLVM 14's lib tool has no /def:, but its linker makes an import
    # library from a .def with no other input.
    find_program(VIQ_LLD_LINK NAMES lld-link lld-link-14)
    if(NOT VIQ_LLD_LINK)
        message(FATAL_ERROR "No lld-link for the MSVC import libraries "
            "(Debian: apt-get install lld), or configure with -DVIQ_MSVC_IMPORT_LIBRARIES=OFF")
    endif()
endif()

# viq_msvc_import_library(TARGET DEF): makes <name>.lib of the DLL TARGET
# from its export list DEF, beside the GNU import library, and installs it
# with the .def itself, which a caller may want for a tool of its own. A
# static TARGET has neither.
function(viq_msvc_import_library target def)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
        return()
    endif()
    install(FILES ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR})
    if(NOT VIQ_MSVC_IMPORT_LIBRARIES)
        return()
    endif()
    get_filename_component(name ${def} NAME_WE)
    set(output $<TARGET_LINKER_FILE_DIR:${target}>/${name}.lib)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${VIQ_LLD_LINK} /nologo /machine:${VIQ_MSVC_MACHINE} /def:${def} /out:${output}
        COMMENT "MSVC import library ${name}.lib"
        VERBATIM)
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
