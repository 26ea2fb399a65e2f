# SPDX-License-Identifier: MIT
# Visual C++ callers. clang in MSVC mode (--target=i686-pc-windows-msvc, or
# x86_64-pc-windows-msvc in a 64-bit build) and lld-link stand in for
# Microsoft's compilers and linker here: no Visual C++ is run.
# -fms-compatibility-version gives clang the _MSC_VER of each Visual C++
# that can still build programs for the build's oldest Windows: 6.0 to 2008
# and 2019 for 32-bit x86 (Windows 2000); 2005, the first with an x64
# compiler, 2008 and 2019 for x64 (Windows XP x64 and Server 2003 x64).

# cmake/ViqTestChoice.cmake has found VIQ_CLANG, VIQ_LLD_LINK,
# VIQ_LLVM_DLLTOOL and VIQ_LLVM_READOBJ.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(viq_msvc_target x86_64-pc-windows-msvc)
    set(viq_gnu_target x86_64-w64-windows-gnu)
    set(viq_old_msvc_versions 14.00 15.00)
else()
    set(viq_msvc_target i686-pc-windows-msvc)
    set(viq_gnu_target i686-w64-windows-gnu)
    set(viq_old_msvc_versions 12.00 13.10 14.00 15.00)
endif()
set(viq_msvc_dir ${CMAKE_CURRENT_LIST_DIR})
set(viq_msvc_consumer ${viq_msvc_dir}/consumer.c)
set(viq_msvc_headers ${PROJECT_SOURCE_DIR}/include/viq/viqc.h
    ${PROJECT_SOURCE_DIR}/include/viq/viqlib.h)
set(viq_msvc_warnings -Wall -Wextra -Werror)
# Visual C++ 6.0 to 2008 have no <stdint.h>: nothing but our headers on the
# include path, not even clang's own.
set(viq_old_msvc_path -nostdinc -I${PROJECT_SOURCE_DIR}/include)

# viq_msvc_compile_test(NAME VERSION LANGUAGE STANDARD FLAG...): compiles
# both headers alone and the consumer that calls every export.
function(viq_msvc_compile_test name version language standard)
    add_test(NAME msvc_headers_${name}
        COMMAND ${VIQ_CLANG} --target=${viq_msvc_target}
            -fms-compatibility-version=${version} ${ARGN}
            -x ${language} -std=${standard} ${viq_msvc_warnings} -fsyntax-only
            ${viq_msvc_headers} ${viq_msvc_consumer})
    set_tests_properties(msvc_headers_${name} PROPERTIES LABELS msvc_headers)
endfunction()

# Without this the tests below would prove nothing.
add_test(NAME msvc_headers_old_path_has_no_stdint
    COMMAND ${VIQ_CLANG} --target=${viq_msvc_target} -fms-compatibility-version=15.00
        ${viq_old_msvc_path} -x c -std=c89 -fsyntax-only -include stdint.h ${viq_msvc_consumer})
set_tests_properties(msvc_headers_old_path_has_no_stdint PROPERTIES
    LABELS msvc_headers PASS_REGULAR_EXPRESSION "'stdint.h' file not found")

foreach(version IN LISTS viq_old_msvc_versions)
    string(REPLACE "." "" tag ${version})
    viq_msvc_compile_test(${tag}_c89 ${version} c c89 ${viq_old_msvc_path})
    viq_msvc_compile_test(${tag}_cxx98 ${version} c++ c++98 ${viq_old_msvc_path})
endforeach()
# A caller's own stdint.h, included first, already has the types.
viq_msvc_compile_test(1500_c89_own_stdint 15.00 c c89 ${viq_old_msvc_path}
    -I${viq_msvc_dir}/user_stdint -include stdint.h)
viq_msvc_compile_test(1500_cxx98_own_stdint 15.00 c++ c++98 ${viq_old_msvc_path}
    -I${viq_msvc_dir}/user_stdint -include stdint.h)
# Visual C++ 2015 and later: <stdint.h> (clang's own here) is used as is.
viq_msvc_compile_test(1929_c99 19.29 c c99 -I${PROJECT_SOURCE_DIR}/include)
viq_msvc_compile_test(1929_cxx11 19.29 c++ c++11 -I${PROJECT_SOURCE_DIR}/include)

# clang in MSVC mode, as Visual C++ itself, lets a typedef be repeated; C89
# does not. The mingw target with _MSC_VER set, and __int32 as mingw-w64
# spells it, is a strict C89 compiler that takes the old-Visual-C++ branch.
set(viq_strict_c89 --target=${viq_gnu_target} -D_MSC_VER=1500
    -D__int8=char -D__int16=short -D__int32=int ${viq_old_msvc_path}
    -x c -std=c89 -pedantic-errors ${viq_msvc_warnings} -fsyntax-only)
add_test(NAME msvc_headers_strict_c89
    COMMAND ${VIQ_CLANG} ${viq_strict_c89} ${viq_msvc_headers} ${viq_msvc_consumer})
add_test(NAME msvc_headers_strict_c89_own_stdint
    COMMAND ${VIQ_CLANG} ${viq_strict_c89} -I${viq_msvc_dir}/user_stdint -include stdint.h
        ${viq_msvc_headers} ${viq_msvc_consumer})

# Visual C++ 5.0 and earlier: one #error that says why, not a cascade.
add_test(NAME msvc_headers_1100_refused
    COMMAND ${VIQ_CLANG} --target=${viq_msvc_target} -fms-compatibility-version=11.00
        ${viq_old_msvc_path} -x c -std=c89 -fsyntax-only ${viq_msvc_consumer})
set_tests_properties(msvc_headers_1100_refused PROPERTIES
    PASS_REGULAR_EXPRESSION "needs Visual C\\+\\+ 6.0"
    FAIL_REGULAR_EXPRESSION "[0-9]+ errors generated")
set_tests_properties(msvc_headers_strict_c89 msvc_headers_strict_c89_own_stdint
    msvc_headers_1100_refused PROPERTIES LABELS msvc_headers)

# The MSVC import libraries: exactly what each .def exports.
if(VIQ_MSVC_IMPORT_LIBRARIES)
    foreach(library IN ITEMS viqlib:${VIQLIB_DEF} viqc:${VIQC_DEF})
        string(REPLACE ":" ";" library ${library})
        list(GET library 0 target)
        list(GET library 1 def)
        add_test(NAME ${target}_lib_matches_def
            COMMAND ${CMAKE_COMMAND} -DREADOBJ=${VIQ_LLVM_READOBJ}
                -DLIBRARY=$<TARGET_LINKER_FILE_DIR:${target}>/${target}.lib -DDEF=${def}
                -DMACHINE=${VIQ_MSVC_MACHINE}
                -P ${CMAKE_CURRENT_LIST_DIR}/../check_import_library.cmake)
    endforeach()
else()
    message(WARNING "VIQ_MSVC_IMPORT_LIBRARIES is OFF: no viqlib.lib or viqc.lib, "
        "and no test of them or of a Visual C++ caller")
endif()
