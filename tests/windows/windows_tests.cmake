# SPDX-License-Identifier: MIT
# What only a Windows build has: the DLL headers as the loader reads them, and
# viqlib.dll loaded by name as each supported Windows version.

# The DLLs and the program that ship: the machine of the build, OS and
# subsystem versions that its oldest Windows accepts (2000 for 32-bit x86,
# XP x64 and Server 2003 x64 for x64), exactly the exports by name, and
# imports from nothing but that Windows's own DLLs, each function on an
# allow-list, and from ours.
set(viq_system_imports ${CMAKE_CURRENT_LIST_DIR}/windows2000_imports.txt)
set(viq_viqmsg_imports ${CMAKE_CURRENT_LIST_DIR}/viqmsg_imports.txt)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(viq_pe_machine x86-64)
    set(viq_compilers_only_toolchain ${CMAKE_CURRENT_LIST_DIR}/compilers_only_toolchain_x64.cmake)
    string(APPEND viq_system_imports ",${CMAKE_CURRENT_LIST_DIR}/windows_x64_imports.txt")
    string(APPEND viq_viqmsg_imports ",${CMAKE_CURRENT_LIST_DIR}/viqmsg_x64_imports.txt")
else()
    set(viq_pe_machine i386)
    set(viq_compilers_only_toolchain ${CMAKE_CURRENT_LIST_DIR}/compilers_only_toolchain.cmake)
endif()
set(viq_pe_viqlib.dll -DNAME=viqlib.dll -DDEF=${VIQLIB_DEF}
    -DSYSTEM_IMPORTS=${viq_system_imports}
    -DCOMPANION=viqc.dll -DCOMPANION_DEF=${VIQC_DEF}
    "-DCOMPANION_IMPORTS=${viq_codec_companion_calls}")
set(viq_pe_viqc.dll -DNAME=viqc.dll -DDEF=${VIQC_DEF}
    -DSYSTEM_IMPORTS=${viq_system_imports})
set(viq_pe_viqmsg.exe -DNAME=viqmsg.exe -DIMAGE=exe
    -DSYSTEM_IMPORTS=${viq_system_imports},${viq_viqmsg_imports}
    -DOUR_DEFS=${VIQLIB_DEF},${VIQC_DEF})
set(viq_shipped_images viqlib.dll viqc.dll)
if(TARGET viqmsg)
    list(APPEND viq_shipped_images viqmsg.exe)
endif()

# viq_pe_test(NAME IMAGE FILE): checks FILE, built as the shipped IMAGE.
function(viq_pe_test name image file)
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DLIBRARY=${file}
            -DMACHINE=${viq_pe_machine} ${viq_pe_${image}}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_pe.cmake)
endfunction()
viq_pe_test(viqlib_dll_headers viqlib.dll $<TARGET_FILE:viqlib>)
viq_pe_test(viqc_dll_headers viqc.dll $<TARGET_FILE:viqc>)
set(viq_header_tests viqlib_dll_headers viqc_dll_headers)
if(TARGET viqmsg)
    viq_pe_test(viqmsg_exe_headers viqmsg.exe $<TARGET_FILE:viqmsg>)
    list(APPEND viq_header_tests viqmsg_exe_headers)
endif()
set_tests_properties(${viq_header_tests} PROPERTIES LABELS dll_headers)

# The same images once more, built with a toolchain file that names only the
# compilers, as users and distributions write one: what makes them load on
# the oldest Windows has to come from the targets, so the loader must see
# exactly what it sees of the images above.
if(MINGW)
    set(viq_plain_build ${CMAKE_CURRENT_BINARY_DIR}/compilers_only)
    add_test(NAME compilers_only_toolchain_build
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DBINARY_DIR=${viq_plain_build} -DGENERATOR=${CMAKE_GENERATOR}
            -DTOOLCHAIN_FILE=${viq_compilers_only_toolchain}
            -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
            -P ${CMAKE_CURRENT_LIST_DIR}/compilers_only_build.cmake)
    set_tests_properties(compilers_only_toolchain_build PROPERTIES
        FIXTURES_SETUP viq_compilers_only_build)
    foreach(image IN LISTS viq_shipped_images)
        string(REPLACE "." "_" test ${image})
        viq_pe_test(compilers_only_${test}_headers ${image} ${viq_plain_build}/bin/${image})
        add_test(NAME compilers_only_${test}_same_as_ours
            COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
                -DIMAGE=${viq_plain_build}/bin/${image} -DREFERENCE=${PROJECT_BINARY_DIR}/bin/${image}
                -P ${CMAKE_CURRENT_LIST_DIR}/same_pe_headers.cmake)
        set_tests_properties(compilers_only_${test}_headers compilers_only_${test}_same_as_ours
            PROPERTIES FIXTURES_REQUIRED viq_compilers_only_build)
    endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/msvc/msvc_tests.cmake)

# Only the headers: the DLLs are reached through LoadLibraryA alone, found
# beside the program as a Windows caller ships them.
add_executable(viq_load_test ${CMAKE_CURRENT_LIST_DIR}/load_test.cpp)
target_link_libraries(viq_load_test PRIVATE viq_headers)
add_dependencies(viq_load_test viqlib viqc)
viq_warnings(viq_load_test)

if(CMAKE_CROSSCOMPILING AND MINGW AND VIQ_MSVC_IMPORT_LIBRARIES)
    include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
endif()

if(CMAKE_CROSSCOMPILING)
    # The Wine launcher itself, against a stand-in for Wine: what it runs
    # once more, what it leaves be, the prefixes it lays out, and that
    # nothing Wine leaves running keeps it waiting.
    add_test(NAME wine_launcher
        COMMAND ${VIQ_WINE_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/viq_wine_test.py
            ${VIQ_WINE_LAUNCHER})

    # Wine as each supported Windows, and what GetVersionExA must then say:
    # 2000, XP and Server 2003 for 32-bit programs, XP x64 and Server 2003
    # x64 (both NT 5.2) for 64-bit ones.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(viq_load_systems winxp64:5.2/workstation win2003:5.2/server)
    else()
        set(viq_load_systems win2k:5.0/workstation winxp:5.1/workstation win2003:5.2/server)
    endif()
    foreach(system IN LISTS viq_load_systems)
        string(REPLACE ":" ";" system ${system})
        list(GET system 0 version)
        list(GET system 1 number)
        viq_add_wine_test(NAME load_viqlib_dll_as_${version} VERSION ${version}
            COMMAND viq_load_test ${number})
    endforeach()
else()
    add_test(NAME load_viqlib_dll COMMAND viq_load_test)
endif()
