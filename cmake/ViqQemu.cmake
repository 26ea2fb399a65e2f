# SPDX-License-Identifier: MIT
# Linux programs of a cross-build (arm64 from an x86-64 machine) run under
# qemu-user: CTest starts each test program, and try_run each check,
# through CMAKE_CROSSCOMPILING_EMULATOR. viq_qemu.sh beside this file starts
# them with the target's loader and C library from the cross tree that
# Debian's cross compilers install (/usr/<triple>) and from nowhere else,
# whatever libraries of that processor the host has besides. No word of the
# emulator starts with a dash, so it can be handed on as another tool's
# arguments (viqmsg's tests take it that way). An emulator that the caller
# sets stays as it is.

if(NOT (CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux"))
    return()
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR)
    return()
endif()

find_program(VIQ_QEMU NAMES qemu-${CMAKE_SYSTEM_PROCESSOR}
    DOC "The qemu-user program that runs the cross-built tests")
# The cross tree is the folder above the target's C library, which the
# compiler finds for itself (Debian's cross compilers have no sysroot).
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libc.so.6
    OUTPUT_VARIABLE viq_target_libc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(viq_target_libc "${viq_target_libc}" REALPATH)
get_filename_component(viq_target_root "${viq_target_libc}" DIRECTORY)
get_filename_component(viq_target_root "${viq_target_root}" DIRECTORY)
if(NOT VIQ_QEMU)
    message(WARNING "No qemu-${CMAKE_SYSTEM_PROCESSOR}: the cross-built tests cannot run "
        "(Debian: apt-get install qemu-user)")
    return()
endif()
if(NOT IS_DIRECTORY "${viq_target_root}" OR viq_target_root STREQUAL "/")
    message(WARNING "${CMAKE_C_COMPILER} names no C library of its own; "
        "qemu-${CMAKE_SYSTEM_PROCESSOR} runs the tests with the loader that each names")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VIQ_QEMU})
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/viq_qemu.sh ${VIQ_QEMU}
        ${viq_target_root})
endif()
