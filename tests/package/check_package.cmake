# One step of the installed-package test; CMakeLists.txt beside this file
# passes the settings of the build under test.
#
#   STEP=install       installs the build into a fresh PREFIX and checks what
#                      lies there
#   STEP=find_package  configures, builds and runs CONSUMER_DIR against PREFIX
#   STEP=pkg_config    compiles CONSUMER_DIR/consumer.c with the flags that
#                      pkg-config gives for PREFIX, and runs it

cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " line)
        message(FATAL_ERROR "failed (${status}): ${line}\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_file path)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "the install put no ${path} under ${PREFIX}")
    endif()
endfunction()

set(pkgconfig_dir ${PREFIX}/${LIBDIR}/pkgconfig)
# A build without a build type has no configuration to name.
set(config_option "")
if(CONFIG)
    set(config_option --config ${CONFIG})
endif()

if(STEP STREQUAL "install")
    file(REMOVE_RECURSE ${PREFIX})
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config_option})

    expect_file(${INCLUDEDIR}/viq/viqlib.h)
    expect_file(${INCLUDEDIR}/viq/viqc.h)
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

    # Full paths, for the prefix given to `cmake --install`.
    foreach(name IN ITEMS viqlib viqc)
        expect_file(${LIBDIR}/pkgconfig/${name}.pc)
        file(STRINGS ${pkgconfig_dir}/${name}.pc lines)
        foreach(expected IN ITEMS "prefix=${PREFIX}" "libdir=${PREFIX}/${LIBDIR}"
                                  "includedir=${PREFIX}/${INCLUDEDIR}")
            if(NOT expected IN_LIST lines)
                message(FATAL_ERROR "${name}.pc lacks the line ${expected}:\n${lines}")
            endif()
        endforeach()
    endforeach()

    # The installed tool finds the installed libraries by itself.
    if(TOOL)
        expect_file(bin/${TOOL})
        run(${PREFIX}/bin/${TOOL} --version)
        if(NOT out STREQUAL "viqmsg ${VERSION}\n")
            message(FATAL_ERROR "the installed viqmsg says: ${out}")
        endif()
    endif()

elseif(STEP STREQUAL "find_package")
    set(dir ${WORK_DIR}/find_package)
    file(REMOVE_RECURSE ${dir})
    # Only the fresh prefix may answer, not a registry or a system copy.
    set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -G ${GENERATOR}
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG}
        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    run(${configure} -B ${dir} -DVIQ_REQUIRED_VERSION=${VERSION})
    if(NOT out MATCHES "found viqlib ${VERSION} in ${PREFIX}/")
        message(FATAL_ERROR "find_package found another viqlib:\n${out}")
    endif()
    run(${CMAKE_COMMAND} --build ${dir} ${config_option})
    run(${dir}/consumer)
    message(STATUS "${out}")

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
    # Only the fresh prefix is searched.
    set(ENV{PKG_CONFIG_LIBDIR} ${pkgconfig_dir})
    unset(ENV{PKG_CONFIG_PATH})
    run(${PKG_CONFIG} --modversion viqlib)
    if(NOT out STREQUAL "${VERSION}\n")
        message(FATAL_ERROR "pkg-config says viqlib is version ${out}")
    endif()
    run(${PKG_CONFIG} --cflags --libs viqlib)
    separate_arguments(flags UNIX_COMMAND "${out}")
    foreach(expected IN ITEMS -I${PREFIX}/${INCLUDEDIR} -I${PREFIX}/${INCLUDEDIR}/viq -L${PREFIX}/${LIBDIR} -lviqlib -lviqc)
        if(NOT expected IN_LIST flags)
            message(FATAL_ERROR "pkg-config --cflags --libs viqlib lacks ${expected}: ${flags}")
        endif()
    endforeach()
    run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra -Werror
        ${CONSUMER_DIR}/consumer.c ${flags} -o ${dir}/consumer)
    # As a user runs a program against a library outside the loader's paths.
    set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
    run(${dir}/consumer)
    message(STATUS "${out}")

else()
    message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
