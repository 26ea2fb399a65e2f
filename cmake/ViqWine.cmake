# SPDX-License-Identifier: MIT
# Windows programs of a cross-build run under Wine, through viq_wine.py
# alone: each Windows version in a Wine prefix of its own under the build
# tree (wine/<version>), made on first use and kept, with one Wine server a
# prefix for the whole test run. A CTest fixture a version (viq_wine_<version>)
# starts that server before the first test that needs it and ends it after
# the last; Wine's own failures that were run once more are listed in
# wine/retries.log.
#
#   viq_wine_command(<var> <version>)
#       The command line that runs a program, given after it, under Wine
#       reporting itself as <version> (win2k, winxp or win2003).
#   viq_add_wine_test(NAME <name> VERSION <version> COMMAND <program> [<arg>...])
#       A test that runs <program> (a target or a path) that way, and needs
#       its version's server.
#   viq_wine_tests(<version> <test>...)
#       Tests already added whose command runs under Wine as <version>:
#       they need its server too.
#
# Every target defined after this file runs as Windows 2000 through its
# emulator, for running and for listing the GoogleTest cases alike:
# viq_wine_tests(win2k ...) for such tests, and ${VIQ_GTEST_DISCOVERY} at the
# end of each gtest_discover_tests(). In a build that is not for Windows,
# viq_wine_tests() does nothing and VIQ_GTEST_DISCOVERY is empty, so shared
# test lists can say both; the other two functions are for Windows only.

set(VIQ_GTEST_DISCOVERY "")

function(viq_wine_command out version)
    if(NOT VIQ_WINE_DOOR)
        message(FATAL_ERROR "viq_wine_command: only a Windows cross-build runs programs under Wine")
    endif()
    set_property(GLOBAL APPEND PROPERTY VIQ_WINE_VERSIONS ${version})
    set(${out} ${Python3_EXECUTABLE} ${VIQ_WINE_DOOR} run ${VIQ_WINE_PROGRAM}
        ${VIQ_WINE_PREFIXES}/${version} ${version} ${VIQ_WINE_PREFIXES}/retries.log
        PARENT_SCOPE)
endfunction()

function(viq_wine_tests version)
    if(NOT VIQ_WINE_DOOR)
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

if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 VIQ_WINE_PROGRAM)
else()
    message(WARNING "No CMAKE_CROSSCOMPILING_EMULATOR: the tests run the Windows "
        "programs with `wine` from PATH, and fail without it")
    set(VIQ_WINE_PROGRAM wine)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The interpreter is the host's: a test that runs it must not get Wine in
# front of it, as built programs do.
set_property(TARGET Python3::Interpreter PROPERTY CROSSCOMPILING_EMULATOR "")
set(VIQ_WINE_DOOR ${CMAKE_CURRENT_LIST_DIR}/viq_wine.py)
set(VIQ_WINE_PREFIXES ${PROJECT_BINARY_DIR}/wine)

viq_wine_command(CMAKE_CROSSCOMPILING_EMULATOR win2k)
# Listing the cases may have to make the prefix first.
set(VIQ_GTEST_DISCOVERY DISCOVERY_TIMEOUT 300 PROPERTIES FIXTURES_REQUIRED viq_wine_win2k)

# Once every directory has been read: a setup and a cleanup test for each
# version that a test runs as. Neither the server nor what Wine runs beside
# it keeps anything of a test open, so no test waits for them.
function(_viq_wine_fixtures)
    if(NOT VIQ_TESTS)
        return()
    endif()
    get_property(versions GLOBAL PROPERTY VIQ_WINE_VERSIONS)
    list(REMOVE_DUPLICATES versions)
    foreach(version IN LISTS versions)
        set(prefix ${VIQ_WINE_PROGRAM} ${VIQ_WINE_PREFIXES}/${version})
        add_test(NAME wine_server_${version}_start
            COMMAND ${Python3_EXECUTABLE} ${VIQ_WINE_DOOR} start ${prefix} ${version})
        add_test(NAME wine_server_${version}_stop
            COMMAND ${Python3_EXECUTABLE} ${VIQ_WINE_DOOR} stop ${prefix})
        set_tests_properties(wine_server_${version}_start PROPERTIES
            FIXTURES_SETUP viq_wine_${version} LABELS wine_server)
        set_tests_properties(wine_server_${version}_stop PROPERTIES
            FIXTURES_CLEANUP viq_wine_${version} LABELS wine_server)
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _viq_wine_fixtures)
