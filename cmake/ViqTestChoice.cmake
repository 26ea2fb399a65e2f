# SPDX-License-Identifier: MIT
# Whether the test suite is built. The option VIQ_BUILD_TESTS is ON, OFF or
# AUTO: AUTO builds it where viqlib is the top-level project and what it
# needs is there, so that a plain release build and install need no test
# framework; ON insists, and anything missing then stops the configure. The
# answer, ON or OFF, is VIQ_TESTS; tests/CMakeLists.txt builds GoogleTest
# from its sources when VIQ_GOOGLETEST_FROM_SOURCE is on, and otherwise uses
# the GTest package found here.

set(VIQ_BUILD_TESTS AUTO CACHE STRING
    "Build the test suite: ON, OFF, or AUTO (when top-level and GoogleTest is found)")
set_property(CACHE VIQ_BUILD_TESTS PROPERTY STRINGS AUTO ON OFF)
# A cross-build, or a -m32 one, cannot link the host's GoogleTest (Debian's
# is for the native architecture only), so it builds its own from the
# sources that Debian ships for that purpose, with the project's flags.
option(VIQ_GOOGLETEST_FROM_SOURCE "Build GoogleTest from VIQ_GOOGLETEST_SOURCE_DIR"
    ${CMAKE_CROSSCOMPILING})
if(VIQ_GOOGLETEST_FROM_SOURCE)
    set(VIQ_GOOGLETEST_SOURCE_DIR /usr/src/googletest
        CACHE PATH "GoogleTest sources, built with the project when VIQ_GOOGLETEST_FROM_SOURCE is on")
endif()

# The first thing the suite needs and lacks, or "" when it has all: the
# test framework, pkg-config (the installed-package tests) and Python 3 (the
# tests of viqmsg).
function(_viq_tests_missing result)
    set(missing "")
    if(VIQ_GOOGLETEST_FROM_SOURCE)
        if(NOT EXISTS ${VIQ_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
            set(missing "there are no GoogleTest sources in ${VIQ_GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
        endif()
    else()
        find_package(GTest QUIET)
        if(NOT GTest_FOUND)
            set(missing "GoogleTest was not found (Debian package libgtest-dev)")
        endif()
    endif()
    if(NOT missing)
        find_package(PkgConfig QUIET)
        find_package(Python3 QUIET COMPONENTS Interpreter)
        if(NOT PKG_CONFIG_FOUND)
            set(missing "pkg-config was not found (Debian package pkgconf)")
        elseif(NOT Python3_Interpreter_FOUND)
            set(missing "Python 3 was not found (Debian package python3)")
        endif()
    endif()
    set(${result} "${missing}" PARENT_SCOPE)
endfunction()

set(VIQ_TESTS OFF)
if(VIQ_BUILD_TESTS STREQUAL "AUTO")
    # An embedding project is not told about a suite it did not ask for.
    if(PROJECT_IS_TOP_LEVEL)
        _viq_tests_missing(viq_tests_missing)
        if(viq_tests_missing)
            message(STATUS "Tests are off: ${viq_tests_missing}; "
                "-DVIQ_BUILD_TESTS=ON makes that an error")
        else()
            set(VIQ_TESTS ON)
        endif()
    endif()
elseif(VIQ_BUILD_TESTS)
    _viq_tests_missing(viq_tests_missing)
    if(viq_tests_missing)
        message(FATAL_ERROR "The tests cannot be built: ${viq_tests_missing}; "
            "-DVIQ_BUILD_TESTS=OFF builds the libraries alone")
    endif()
    set(VIQ_TESTS ON)
elseif(PROJECT_IS_TOP_LEVEL)
    message(STATUS "Tests are off: VIQ_BUILD_TESTS is ${VIQ_BUILD_TESTS}")
endif()
