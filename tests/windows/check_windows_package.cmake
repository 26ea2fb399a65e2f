# SPDX-License-Identifier: MIT
# One step of the Windows package test: the install tree as a Windows
# developer takes it, and programs of theirs built against it.
# package.cmake beside this file passes the settings of the build under test.
#
#   STEP=install  installs the build into a fresh PREFIX and checks its
#                 layout, the shipped .def files and the dllimport macros
#   STEP=msvc     builds msvc/consumer.c against PREFIX's viqlib.lib and
#                 viqc.lib three ways (plain, dllimport, LoadLibraryA) with
#                 clang in MSVC mode and lld-link, standing in for Visual C++,
#                 for MSVC_TARGET and MSVC_MACHINE (x86 or x64)
#   STEP=msvc_cmake  builds msvc/cmake_consumer/ against PREFIX through its
#                 CMake package with the MSVC toolchain (clang-cl and
#                 lld-link standing in for cl and link), which must link the
#                 .lib files
#   STEP=mingw    builds dll_consumer/ (a C program and the C++ example)
#                 against PREFIX with mingw-w64 through
#                 find_package and through pkg-config; with
#                 CROSS_TOOLCHAIN_FILE, a toolchain file that looks for
#                 packages below its find root alone, also finds PREFIX's
#                 package through viqlib_DIR and CMAKE_FIND_ROOT_PATH, as
#                 docs/windows.md tells a cross-building user
# Each program lands in a folder of its own under WORK_DIR with the two
# installed DLLs beside it, as its author would ship it.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqRun.cmake)

# kernel32_import_library(DIR): DIR/kernel32.lib for MSVC_MACHINE. No
# Windows SDK here: an import library of the few KERNEL32 functions that the
# consumer declares itself. x64 has one calling convention and no @N
# decoration of stdcall names.
function(kernel32_import_library dir)
    set(machine i386)
    file(READ ${MSVC_DIR}/kernel32.def text)
    if(MSVC_MACHINE STREQUAL "x64")
        set(machine i386:x86-64)
        string(REGEX REPLACE "@[0-9]+" "" text "${text}")
    endif()
    file(WRITE ${dir}/kernel32.def "${text}")
    viq_run(${DLLTOOL} -m ${machine} -k -d ${dir}/kernel32.def -l ${dir}/kernel32.lib)
endfunction()

# beside_dlls(DIR): gives DIR the installed DLLs, where Windows looks first.
function(beside_dlls dir)
    file(COPY ${PREFIX}/bin/viqlib.dll ${PREFIX}/bin/viqc.dll DESTINATION ${dir})
endfunction()

if(STEP STREQUAL "install")
    file(REMOVE_RECURSE ${PREFIX})
    viq_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
    set(missing "")
    foreach(path IN ITEMS bin/viqlib.dll bin/viqc.dll bin/viqmsg.exe
            lib/viqlib.lib lib/viqc.lib lib/libviqlib.dll.a lib/libviqc.dll.a
            lib/viqlib.def lib/viqc.def
            lib/cmake/viqlib/viqlibConfig.cmake lib/cmake/viqlib/viqlibTargets.cmake
            lib/pkgconfig/viqlib.pc lib/pkgconfig/viqc.pc
            include/viq/viqlib.h include/viq/viqc.h include/viq/viqlib.hpp)
        if(NOT EXISTS ${PREFIX}/${path})
            list(APPEND missing ${path})
        endif()
    endforeach()
    if(missing)
        file(GLOB_RECURSE present RELATIVE ${PREFIX} ${PREFIX}/*)
        message(FATAL_ERROR "the install lacks ${missing}; it holds:\n${present}")
    endif()
    # The export list that ships is the one that made the exports.
    foreach(def IN ITEMS "${VIQLIB_DEF}" "${VIQC_DEF}")
        if(NOT EXISTS "${def}")
            message(FATAL_ERROR "no export list '${def}' to compare with")
        endif()
        get_filename_component(name ${def} NAME)
        file(SHA256 ${def} source_hash)
        file(SHA256 ${PREFIX}/lib/${name} installed_hash)
        if(NOT source_hash STREQUAL installed_hash)
            message(FATAL_ERROR "lib/${name} is not ${def}")
        endif()
    endforeach()
    file(READ ${PREFIX}/lib/cmake/viqlib/viqlibTargets.cmake targets)
    foreach(macro IN ITEMS VIQLIB_USING_DLL VIQC_USING_DLL)
        if(NOT targets MATCHES "INTERFACE_COMPILE_DEFINITIONS \"[^\"]*${macro}")
            message(FATAL_ERROR "the CMake package does not define ${macro} for its callers")
        endif()
    endforeach()
    if(targets MATCHES "BUILDING_DLL")
        message(FATAL_ERROR "a BUILDING macro leaked into the CMake package")
    endif()

elseif(STEP STREQUAL "msvc")
    set(dir ${WORK_DIR}/msvc)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    # The oldest caller served: Visual C++ 6.0 for 32-bit x86 (Windows 2000),
    # Visual C++ 2005, the first with an x64 compiler, for x64 (NT 5.2).
    if(MSVC_MACHINE STREQUAL "x64")
        set(oldest_msvc 14.00)
        set(subsystem 5.02)
    else()
        set(oldest_msvc 12.00)
        set(subsystem 5.00)
    endif()
    kernel32_import_library(${dir})
    foreach(way IN ITEMS plain dllimport load)
        set(defines "")
        set(libraries ${PREFIX}/lib/viqlib.lib ${PREFIX}/lib/viqc.lib)
        if(way STREQUAL "dllimport")
            set(defines -DVIQLIB_USING_DLL -DVIQC_USING_DLL)
        elseif(way STREQUAL "load")
            set(defines -DVIQ_CONSUMER_LOAD)
            set(libraries "")
        endif()
        file(MAKE_DIRECTORY ${dir}/${way})
        viq_run(${CLANG} --target=${MSVC_TARGET} -fms-compatibility-version=${oldest_msvc}
            -nostdinc -I${PREFIX}/include -x c -std=c89 -Wall -Wextra -Werror
            -fno-stack-protector ${defines} -c ${MSVC_DIR}/consumer.c
            -o ${dir}/${way}/consumer.obj)
        viq_run(${LLD_LINK} /nologo /machine:${MSVC_MACHINE} /subsystem:console,${subsystem}
            /nodefaultlib /entry:viq_consumer_main ${dir}/${way}/consumer.obj ${libraries}
            ${dir}/kernel32.lib /out:${dir}/${way}/consumer.exe)
        beside_dlls(${dir}/${way})
    endforeach()

elseif(STEP STREQUAL "msvc_cmake")
    set(dir ${WORK_DIR}/msvc_cmake)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    set(processor x86)
    if(MSVC_MACHINE STREQUAL "x64")
        set(processor AMD64)
    endif()
    kernel32_import_library(${dir})
    viq_run(${CMAKE_COMMAND} -S ${MSVC_DIR}/cmake_consumer -B ${dir}/build -G ${GENERATOR}
        -DCMAKE_TOOLCHAIN_FILE=${MSVC_DIR}/clang_cl_toolchain.cmake
        -DVIQ_MSVC_PROCESSOR=${processor} -DVIQ_KERNEL32_LIB=${dir}/kernel32.lib
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${PREFIX}
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    viq_run(${CMAKE_COMMAND} --build ${dir}/build)
    beside_dlls(${dir}/build)

elseif(STEP STREQUAL "mingw")
    set(dir ${WORK_DIR}/mingw)
    file(REMOVE_RECURSE ${dir})
    viq_run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${dir}/find_package -G ${GENERATOR}
        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_PREFIX_PATH=${PREFIX}
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    viq_run(${CMAKE_COMMAND} --build ${dir}/find_package)
    beside_dlls(${dir}/find_package)

    if(CROSS_TOOLCHAIN_FILE)
        foreach(way IN ITEMS viqlib_DIR=${PREFIX}/lib/cmake/viqlib CMAKE_FIND_ROOT_PATH=${PREFIX})
            string(REGEX REPLACE "=.*" "" name "${way}")
            viq_run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${dir}/cross_${name} -G ${GENERATOR}
                -DCMAKE_TOOLCHAIN_FILE=${CROSS_TOOLCHAIN_FILE} -D${way}
                -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
            file(STRINGS ${dir}/cross_${name}/CMakeCache.txt found REGEX "^viqlib_DIR:")
            if(NOT found MATCHES "=${PREFIX}/lib/cmake/viqlib$")
                message(FATAL_ERROR "-D${way} with ${CROSS_TOOLCHAIN_FILE} found ${found}")
            endif()
        endforeach()
    endif()

    file(MAKE_DIRECTORY ${dir}/pkg_config)
    set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/lib/pkgconfig)
    unset(ENV{PKG_CONFIG_PATH})
    viq_run(${PKG_CONFIG} --cflags --libs viqlib)
    separate_arguments(flags UNIX_COMMAND "${out}")
    foreach(macro IN ITEMS -DVIQLIB_USING_DLL -DVIQC_USING_DLL)
        if(NOT macro IN_LIST flags)
            message(FATAL_ERROR "pkg-config --cflags viqlib lacks ${macro}: ${flags}")
        endif()
    endforeach()
    viq_run(${C_COMPILER} -Wall -Wextra -Werror ${CONSUMER_DIR}/dll_consumer.c ${flags}
        -o ${dir}/pkg_config/dll_consumer.exe)
    viq_run(${CXX_COMPILER} -std=c++17 -pedantic-errors -Wall -Wextra -Werror
        ${CMAKE_CURRENT_LIST_DIR}/../../examples/roundtrip.cpp ${flags}
        -static-libgcc -static-libstdc++ -o ${dir}/pkg_config/dll_consumer_cpp.exe)
    beside_dlls(${dir}/pkg_config)

else()
    message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
