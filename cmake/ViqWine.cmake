# SPDX-License-Identifier: MIT
# Windows programs of a cross-build run under Wine, through the launcher
# cmake/viq_wine.py alone: it lays out the build's Wine prefixes under one
# root (wine/ in the build tree), one a Windows version, made on first use
# and kept, with one Wine server a prefix for the whole test run, and lists
# Wine's own failures that it ran once more. A CTest fixture a version
# (viq_wine_<version>) starts that server before the first test that needs
# it and ends it after the last.
#
# A 32-bit build runs its programs in 32-bit prefixes (WINEARCH=win32), as
# Windows 2000 unless a test asks for another version; a 64-bit build in
# 64-bit ones (win64), as Windows XP x64. VIQ_WINE_VERSION names that
# version, for the tests that run through the emulator.
#
#   viq_wine_command(<var> <version>)
#       The command line that runs a program, given after it, under Wine
#       reporting itself as <version> (win2k, winxp, winxp64 or win2003).
#   viq_add_wine_test(NAME <name> VERSION <version> COMMAND <program> [<arg>...])
#       A test that runs <program> (a target or a path) that way, and needs
#       its version's server.
#   viq_wine_tests(<version> <test>...)
#       Tests already added whose command runs under Wine as <version>:
#       they need its server too.
#
# Every target defined after this file runs as ${VIQ_WINE_VERSION} through
# its emulator, for running and for listing the GoogleTest cases alike:
# viq_wine_tests(${VIQ_WINE_VERSION} ...) for such tests, and
# ${VIQ_GTEST_DISCOVERY} at the end of each gtest_discover_tests(). In a
# build that is not for Windows, viq_wine_tests() does nothing and
# VIQ_GTEST_DISCOVERY is empty, so shared test lists can say both; the other
# two functions are for Windows only.

set(VIQ_GTEST_DISCOVERY "")
set(VIQ_WINE_VERSION "")

function(viq_wine_command out version)
    if(NOT VIQ_WINE_LAUNCHER)
        message(FATAL_ERROR "viq_wine_command: only a Windows cross-build runs programs under Wine")
    endif()
    set_property(GLOBAL APPEND PROPERTY VIQ_WINE_VERSIONS ${version})
    set(${out} ${VIQ_WINE_PYTHON} ${VIQ_WINE_LAUNCHER} run ${VIQ_WINE} ${VIQ_WINE_ROOT}
        ${VIQ_WINE_ARCH} ${version} PARENT_SCOPE)
endfunction()

function(viq_wine_tests version)
    if(NOT VIQ_WINE_LAUNCHER)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY VIQ_WINE_VERSIONS ${version})
    set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED viq_wine_${version})
endfunction()

function(viq_add_wine_test)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;VERSION" "COMMAND")
    if(NOT arg_NAME OR NOT arg_VERSION OR NOT arg_COMMAND)
        message(FATAL_ERROR "viq_add_wine_test: NAME, VERSION and COMMAND are needed")
    endif()
    list(POP_FRONT arg_COMMAND program)
    if(TARGET ${program})
        set(program $<TARGET_FILE:${program}>)
    endif()
    viq_wine_command(run ${arg_VERSION})
    add_test(NAME ${arg_NAME} COMMAND ${run} ${program} ${arg_COMMAND})
    viq_wine_tests(${arg_VERSION} ${arg_NAME})
endfunction()

if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
    return()
endif()

find_program(VIQ_WINE NAMES wine DOC "The wine program that runs the Windows tests")
if(NOT VIQ_WINE)
    message(WARNING "No wine: the tests run the Windows programs with `wine` from PATH, "
        "and fail without it (Debian: apt-get install wine wine32:i386 wine64)")
    set(VIQ_WINE wine)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VIQ_WINE_ARCH win64)
    set(VIQ_WINE_VERSION winxp64)
else()
    set(VIQ_WINE_ARCH win32)
    set(VIQ_WINE_VERSION win2k)
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The interpreter is the host's: a test that runs it must not get Wine in
# front of it, as built programs do.
set_property(TARGET Python3::Interpreter PROPERTY CROSSCOMPILING_EMULATOR "")
# Every Windows program of the tests starts the launcher: the interpreter
# itself, not a version manager's shim in front of it (pyenv's costs about
# 100 ms a start).
if(NOT VIQ_WINE_PYTHON)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
        OUTPUT_VARIABLE viq_python OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE viq_status)
    if(NOT viq_status EQUAL 0 OR NOT EXISTS "${viq_python}")
        set(viq_python ${Python3_EXECUTABLE})
    endif()
    set(VIQ_WINE_PYTHON ${viq_python} CACHE FILEPATH "The Python interpreter that runs the Wine launcher")
endif()
set(VIQ_WINE_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/viq_wine.py)
set(VIQ_WINE_ROOT ${PROJECT_BINARY_DIR}/wine)

viq_wine_command(CMAKE_CROSSCOMPILING_EMULATOR ${VIQ_WINE_VERSION})
# Listing the cases may have to make the prefix first.
set(VIQ_GTEST_DISCOVERY DISCOVERY_TIMEOUT 300 PROPERTIES FIXTURES_REQUIRED viq_wine_${VIQ_WINE_VERSION})

# Once every directory has been read: a setup and a cleanup test for each
# version that a test runs as. Neither the server nor what Wine runs beside
# it keeps anything of a test open, so no test waits for them.
function(_viq_wine_fixtures)
    if(NOT VIQ_TESTS)
        return()
    endif()
    get_property(versions GLOBAL PROPERTY VIQ_WINE_VERSIONS)
    list(REMOVE_DUPLICATES versions)
    set(launcher ${VIQ_WINE_PYTHON} ${VIQ_WINE_LAUNCHER})
    foreach(version IN LISTS versions)
        add_test(NAME wine_server_${version}_start
            COMMAND ${launcher} start ${VIQ_WINE} ${VIQ_WINE_ROOT} ${VIQ_WINE_ARCH} ${version})
        add_test(NAME wine_server_${version}_stop
            COMMAND ${launcher} stop ${VIQ_WINE} ${VIQ_WINE_ROOT} ${version})
        set_tests_properties(wine_server_${version}_start PROPERTIES
            FIXTURES_SETUP viq_wine_${version} LABELS wine_server)
        set_tests_properties(wine_server_${version}_stop PROPERTIES
            FIXTURES_CLEANUP viq_wine_${version} LABELS wine_server)
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _viq_wine_fixtures)
