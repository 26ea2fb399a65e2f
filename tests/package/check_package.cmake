# SPDX-License-Identifier: MIT
# One step of the installed-package test; CMakeLists.txt beside this file
# passes the settings of the build under test. Every step works on an
# installed tree that has been moved after its install, as a user moves an
# unpacked archive: nothing in it may name the folder it was installed into.
#
#   STEP=install       installs the build into a fresh folder, moves that to
#                      PREFIX, checks what lies there and runs viqmsg
#   STEP=find_package  configures, builds and runs CONSUMER_DIR against PREFIX,
#                      and once more as a project that enables C alone
#   STEP=pkg_config    compiles the examples roundtrip.c and roundtrip.cpp
#                      with the flags that pkg-config gives for PREFIX, and
#                      runs them, the C++ one also under the leak checker
#   STEP=load_by_path  dlopen()s PREFIX's libviqlib by its path, from another
#                      folder and without LD_LIBRARY_PATH
#   STEP=readme        compiles the C code of README's Usage section and the
#                      C++ code of its C++ section as written, with
#                      pkg-config's flags for PREFIX, and runs them
#   STEP=static_link   links the C and C++ consumers to PREFIX's static
#                      libraries, which lie beside its shared ones, as the
#                      README shows: through pkg-config --static inside
#                      -Wl,-Bstatic and through viq::viqlib_static; neither
#                      program may load the shared viqlib, nor the C one the
#                      C++ runtime, also when the C one shares its project
#                      with C++
#   STEP=static        configures SOURCE_DIR as a release build of static
#                      libraries into a multiarch library folder, on what
#                      looks like a machine without GoogleTest and Google
#                      Benchmark; installs, moves, and links the C and C++
#                      consumers through find_package (the C one also from a
#                      project that enables C alone) and the C example
#                      through pkg-config --static
#   STEP=no_gtest      `cmake --preset debug` without GoogleTest stops, naming
#                      the package to install

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqRun.cmake)

# The programs of a user: CONSUMER_DIR's project builds them too.
set(example_c ${CMAKE_CURRENT_LIST_DIR}/../../examples/roundtrip.c)
set(example_cpp ${CMAKE_CURRENT_LIST_DIR}/../../examples/roundtrip.cpp)

function(expect_file path)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "the install put no ${path} under ${PREFIX}")
    endif()
endfunction()

# The flags that pkg-config gives for the package at PKGCONFIG_DIR alone, with
# each folder written plainly (the .pc files name them from where they lie).
function(pkg_config_flags result pkgconfig_dir)
    set(ENV{PKG_CONFIG_LIBDIR} ${pkgconfig_dir})
    unset(ENV{PKG_CONFIG_PATH})
    viq_run(${PKG_CONFIG} ${ARGN})
    separate_arguments(flags UNIX_COMMAND "${out}")
    set(plain "")
    foreach(flag IN LISTS flags)
        if(flag MATCHES "^(-[IL])(.+)$")
            set(option ${CMAKE_MATCH_1})
            cmake_path(SET dir NORMALIZE "${CMAKE_MATCH_2}")
            string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
            set(flag "${option}${dir}")
        endif()
        list(APPEND plain "${flag}")
    endforeach()
    set(${result} "${plain}" PARENT_SCOPE)
endfunction()

function(expect_flags flags)
    foreach(expected IN LISTS ARGN)
        if(NOT expected IN_LIST flags)
            message(FATAL_ERROR "pkg-config's flags lack ${expected}: ${flags}")
        endif()
    endforeach()
endfunction()

# Installs the build in BUILD into a fresh folder and moves that to TO; no
# package file may name the first folder.
function(install_and_move build to)
    set(first ${to}.installed_here)
    file(REMOVE_RECURSE ${first} ${to})
    viq_run(${CMAKE_COMMAND} --install ${build} --prefix ${first} ${config_option})
    file(RENAME ${first} ${to})
    file(GLOB_RECURSE package_files ${to}/*.pc ${to}/*.cmake)
    foreach(file IN LISTS package_files)
        file(READ ${file} text)
        if(text MATCHES "installed_here")
            message(FATAL_ERROR "${file} names the folder it was installed into:\n${text}")
        endif()
    endforeach()
endfunction()

set(pkgconfig_dir ${PREFIX}/${LIBDIR}/pkgconfig)
# A build without a build type has no configuration to name.
set(config_option "")
if(CONFIG)
    set(config_option --config ${CONFIG})
endif()

if(STEP STREQUAL "install")
    install_and_move(${BUILD_DIR} ${PREFIX})

    expect_file(${INCLUDEDIR}/viq/viqlib.h)
    expect_file(${INCLUDEDIR}/viq/viqc.h)
    expect_file(${INCLUDEDIR}/viq/viqlib.hpp)
    string(REPLACE "," ";" library_files "${LIBRARY_FILES}")
    foreach(name IN LISTS library_files)
        expect_file(${LIBDIR}/${name})
    endforeach()
    foreach(name IN ITEMS viqlibConfig.cmake viqlibConfigVersion.cmake viqlibTargets.cmake)
        expect_file(${LIBDIR}/cmake/viqlib/${name})
    endforeach()
    file(READ ${PREFIX}/${LIBDIR}/cmake/viqlib/viqlibTargets.cmake targets)
    if(targets MATCHES "viqlib_codec")
        message(FATAL_ERROR "the codec's object library leaked into the exported targets")
    endif()
    foreach(name IN ITEMS viqlib viqc)
        expect_file(${LIBDIR}/pkgconfig/${name}.pc)
    endforeach()

    # The installed tool finds the installed libraries by itself, through
    # its run path, in the moved tree.
    if(TOOL)
        expect_file(bin/${TOOL})
        unset(ENV{LD_LIBRARY_PATH})
        viq_run(${PREFIX}/bin/${TOOL} --version)
        if(NOT out STREQUAL "viqmsg ${VERSION}\n")
            message(FATAL_ERROR "the installed viqmsg says: ${out}")
        endif()
    endif()

elseif(STEP STREQUAL "find_package")
    set(dir ${WORK_DIR}/find_package)
    file(REMOVE_RECURSE ${dir})
    # Only the fresh prefix may answer, not a registry or a system copy.
    set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -G ${GENERATOR}
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        -DCMAKE_BUILD_TYPE=${CONFIG}
        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    viq_run(${configure} -B ${dir} -DVIQ_REQUIRED_VERSION=${VERSION})
    if(NOT out MATCHES "found viqlib ${VERSION} in ${PREFIX}/")
        message(FATAL_ERROR "find_package found another viqlib:\n${out}")
    endif()
    viq_run(${CMAKE_COMMAND} --build ${dir} ${config_option})
    foreach(program IN ITEMS consumer consumer_cpp)
        viq_run(${dir}/${program})
        message(STATUS "${out}")
    endforeach()
    viq_run(${configure} -B ${dir}_c_only -DVIQ_CONSUMER_CXX=OFF)
    viq_run(${CMAKE_COMMAND} --build ${dir}_c_only ${config_option})
    viq_run(${dir}_c_only/consumer)
    message(STATUS "C only: ${out}")

    # The version file turns down another major version.
    math(EXPR next_major "${VERSION_MAJOR} + 1")
    execute_process(COMMAND ${configure} -B ${WORK_DIR}/find_package_next_major
        -DVIQ_REQUIRED_VERSION=${next_major}.0
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
    if(status EQUAL 0 OR NOT err MATCHES "version: ${VERSION}")
        message(FATAL_ERROR "find_package(viqlib ${next_major}.0) did not refuse ${VERSION}:\n${err}")
    endif()

elseif(STEP STREQUAL "pkg_config")
    set(dir ${WORK_DIR}/pkg_config)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    pkg_config_flags(version ${pkgconfig_dir} --modversion viqlib)
    if(NOT version STREQUAL "${VERSION}")
        message(FATAL_ERROR "pkg-config says viqlib is version ${version}")
    endif()
    pkg_config_flags(flags ${pkgconfig_dir} --cflags --libs viqlib)
    expect_flags("${flags}" -I${PREFIX}/${INCLUDEDIR} -I${PREFIX}/${INCLUDEDIR}/viq
        -L${PREFIX}/${LIBDIR} -lviqlib -lviqc)
    viq_run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra -Werror
        ${example_c} ${flags} -o ${dir}/consumer)
    viq_run(${CXX_COMPILER} -std=c++17 -pedantic-errors -Wall -Wextra -Werror
        ${example_cpp} ${flags} -o ${dir}/consumer_cpp)
    # The C++ program once more under the leak checker, which sees every
    # block of the companion's heap: all of them are released by exit.
    viq_run(${CXX_COMPILER} -std=c++17 -fsanitize=address ${example_cpp} ${flags}
        -o ${dir}/consumer_cpp_leak_checked)
    # As a user runs a program against a library outside the loader's paths.
    set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
    set(ENV{ASAN_OPTIONS} detect_leaks=1)
    foreach(program IN ITEMS consumer consumer_cpp consumer_cpp_leak_checked)
        viq_run(${dir}/${program})
        message(STATUS "${out}")
    endforeach()

elseif(STEP STREQUAL "load_by_path")
    set(dir ${WORK_DIR}/load_by_path)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir}/elsewhere)
    list(TRANSFORM DL_LIBS PREPEND -l)
    # Only the headers come from the package: the library is found by path.
    viq_run(${C_COMPILER} -std=c99 -pedantic -Wall -Wextra -Werror -I${PREFIX}/${INCLUDEDIR}
        ${CMAKE_CURRENT_LIST_DIR}/load_by_path.c ${DL_LIBS} -o ${dir}/load_by_path)
    unset(ENV{LD_LIBRARY_PATH})
    execute_process(COMMAND ${dir}/load_by_path ${PREFIX}/${LIBDIR}/libviqlib.so.${VERSION_MAJOR}
        WORKING_DIRECTORY ${dir}/elsewhere
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dlopen of the installed libviqlib by its path failed:\n${out}${err}")
    endif()
    message(STATUS "${out}")

elseif(STEP STREQUAL "readme")
    set(dir ${WORK_DIR}/readme)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    pkg_config_flags(flags ${pkgconfig_dir} --cflags --libs viqlib)
    set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
    # The first block of each language after its heading, taken as it is.
    foreach(block IN ITEMS "Usage;c;usage.c;${C_COMPILER};-std=c99;-Werror=implicit-function-declaration"
                           "C\\+\\+;cpp;usage.cpp;${CXX_COMPILER};-std=c++17")
        list(POP_FRONT block heading fence file compiler)
        file(STRINGS ${README} lines)
        set(section FALSE)
        set(in_code FALSE)
        set(code "")
        foreach(line IN LISTS lines)
            if(in_code)
                if(line STREQUAL "```")
                    break()
                endif()
                string(APPEND code "${line}\n")
            elseif(line MATCHES "^## ")
                string(REGEX MATCH "^## ${heading}" section "${line}")
            elseif(section AND line STREQUAL "```${fence}")
                set(in_code TRUE)
            endif()
        endforeach()
        if(code STREQUAL "")
            message(FATAL_ERROR "${README} has no ${fence} block under a heading that begins with \"${heading}\"")
        endif()
        file(WRITE ${dir}/${file} "${code}")
        get_filename_component(program ${file} NAME_WE)
        set(program ${program}_${fence})
        viq_run(${compiler} ${block} -pedantic-errors -Wall -Wextra -Werror ${dir}/${file} ${flags}
            -o ${dir}/${program})
        viq_run(${dir}/${program})
        message(STATUS "README's ${fence} code: ${out}")
    endforeach()

elseif(STEP STREQUAL "static_link")
    if(NOT READELF)
        set(READELF readelf)
    endif()
    set(dir ${WORK_DIR}/static_link)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    # check_static(<program> <language>): what the program asks the loader for.
    function(check_static program language)
        viq_run(${READELF} -d ${program})
        string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${out}")
        if(needed MATCHES "libviq")
            message(FATAL_ERROR "${program}, linked to the static libraries, loads: ${needed}")
        endif()
        if(language STREQUAL "C" AND needed MATCHES "libstdc[+][+]")
            message(FATAL_ERROR "${program}, in C on the static libraries, loads the C++ runtime")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${program}
            RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${program} failed (${status}):\n${out}${err}")
        endif()
        message(STATUS "${program}: ${out}")
    endfunction()

    pkg_config_flags(cflags ${pkgconfig_dir} --cflags viqlib)
    pkg_config_flags(libs ${pkgconfig_dir} --static --libs viqlib)
    viq_run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra -Werror
        ${example_c} ${cflags} -Wl,-Bstatic ${libs} -Wl,-Bdynamic -o ${dir}/consumer)
    check_static(${dir}/consumer C)

    file(WRITE ${dir}/project/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(viqlib_static_consumer LANGUAGES C CXX)
find_package(viqlib CONFIG REQUIRED)
add_executable(consumer ${example_c})
target_link_libraries(consumer PRIVATE viq::viqlib_static)
# Every runtime that the link driver adds then shows in NEEDED, also where
# the toolchain links --as-needed by default and would drop an unused one.
target_link_options(consumer PRIVATE -Wl,--no-as-needed)
add_executable(consumer_cpp ${example_cpp})
set_target_properties(consumer_cpp PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON)
target_link_libraries(consumer_cpp PRIVATE viq::viqlib_static)
")
    viq_run(${CMAKE_COMMAND} -S ${dir}/project -B ${dir}/build -G ${GENERATOR}
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    viq_run(${CMAKE_COMMAND} --build ${dir}/build)
    check_static(${dir}/build/consumer C)
    check_static(${dir}/build/consumer_cpp CXX)

elseif(STEP STREQUAL "static")
    set(dir ${WORK_DIR}/static)
    set(prefix ${dir}/prefix)
    # A library folder two levels deep, as Debian's multiarch ones are.
    set(libdir lib/x86_64-linux-gnu)
    file(REMOVE_RECURSE ${dir})
    # The README's installing recipe on a machine that lacks both test
    # frameworks (find_package is told that neither exists), and with the
    # tests left to AUTO, as a plain configure leaves them.
    execute_process(COMMAND ${CMAKE_COMMAND} --preset release -B ${dir}/build
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_LIBDIR=${libdir} -DVIQ_BUILD_TESTS=AUTO
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
        WORKING_DIRECTORY ${SOURCE_DIR}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the release configure without GoogleTest failed:\n${out}${err}")
    endif()
    if(NOT out MATCHES "Tests are off: GoogleTest \\(Debian package libgtest-dev\\)")
        message(FATAL_ERROR "the configure does not say that the tests are off and why:\n${out}")
    endif()
    viq_run(${CMAKE_COMMAND} --build ${dir}/build -j 2)
    set(config_option "")
    install_and_move(${dir}/build ${prefix})

    file(GLOB shared ${prefix}/${libdir}/*.so*)
    if(shared)
        message(FATAL_ERROR "a static build installed shared libraries: ${shared}")
    endif()
    foreach(name IN ITEMS libviqlib.a libviqc.a)
        if(NOT EXISTS ${prefix}/${libdir}/${name})
            message(FATAL_ERROR "the static build installed no ${libdir}/${name}")
        endif()
    endforeach()
    # The C++ runtime is not among the package's dependencies, so nothing
    # of it may be asked for: no mangled name, no exception or RTTI support.
    viq_run(${NM} --undefined-only ${prefix}/${libdir}/libviqlib.a ${prefix}/${libdir}/libviqc.a)
    string(REGEX MATCHALL "[ \t](_Z[^\n]*|__cxa_[^\n]*|__gxx_[^\n]*|_Unwind_[^\n]*)" cxx "${out}")
    if(cxx)
        message(FATAL_ERROR "the static libraries need the C++ runtime: ${cxx}")
    endif()

    set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -G ${GENERATOR}
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    viq_run(${configure} -B ${dir}/find_package)
    viq_run(${CMAKE_COMMAND} --build ${dir}/find_package)
    foreach(program IN ITEMS consumer consumer_cpp)
        viq_run(${dir}/find_package/${program})
        message(STATUS "find_package, static: ${out}")
    endforeach()
    viq_run(${configure} -B ${dir}/find_package_c_only -DVIQ_CONSUMER_CXX=OFF)
    viq_run(${CMAKE_COMMAND} --build ${dir}/find_package_c_only)
    viq_run(${dir}/find_package_c_only/consumer)
    message(STATUS "find_package, static, C only: ${out}")

    pkg_config_flags(flags ${prefix}/${libdir}/pkgconfig --static --cflags --libs viqlib)
    expect_flags("${flags}" -I${prefix}/include -L${prefix}/${libdir} -lviqlib -lviqc)
    viq_run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra -Werror
        ${example_c} ${flags} -o ${dir}/consumer)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ldd ${dir}/consumer
        OUTPUT_VARIABLE ldd ERROR_QUIET)
    if(ldd MATCHES "libviq")
        message(FATAL_ERROR "the program linked through pkg-config --static loads shared viqlib:\n${ldd}")
    endif()
    viq_run(${dir}/consumer)
    message(STATUS "pkg-config --static: ${out}")

elseif(STEP STREQUAL "no_gtest")
    file(REMOVE_RECURSE ${WORK_DIR}/no_gtest)
    execute_process(COMMAND ${CMAKE_COMMAND} --preset debug -B ${WORK_DIR}/no_gtest
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
        WORKING_DIRECTORY ${SOURCE_DIR}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(status EQUAL 0)
        message(FATAL_ERROR "cmake --preset debug configured without GoogleTest:\n${out}")
    endif()
    if(NOT err MATCHES "libgtest-dev")
        message(FATAL_ERROR "cmake --preset debug without GoogleTest does not name the package:\n${err}")
    endif()
    message(STATUS "cmake --preset debug without GoogleTest stops as it should")

else()
    message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
