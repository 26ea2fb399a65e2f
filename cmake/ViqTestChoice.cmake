# SPDX-License-Identifier: MIT
# Whether the test suite is built: VIQ_BUILD_TESTS is ON, OFF or AUTO.
# AUTO builds it where viqlib is the top-level project and GoogleTest is
# there, so that a plain release build and install need no test framework;
# ON insists, and a missing GoogleTest then stops the configure. From here
# on VIQ_BUILD_TESTS holds the answer, ON or OFF.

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

set(viq_tests_off_because "")
if(VIQ_BUILD_TESTS STREQUAL "AUTO")
    if(NOT PROJECT_IS_TOP_LEVEL)
        # An embedding project is not told about a suite it did not ask for.
        set(VIQ_BUILD_TESTS OFF)
    elseif(VIQ_GOOGLETEST_FROM_SOURCE)
        if(EXISTS ${VIQ_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
            set(VIQ_BUILD_TESTS ON)
        else()
            set(viq_tests_off_because "no GoogleTest sources in ${VIQ_GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
        endif()
    else()
        find_package(GTest QUIET)
        if(GTest_FOUND)
            set(VIQ_BUILD_TESTS ON)
        else()
            set(viq_tests_off_because "GoogleTest was not found (Debian package libgtest-dev)")
        endif()
    endif()
    # The suite also drives pkg-config (the installed-package tests) and
    # Python 3 (the tests of viqmsg): without them it would stop the
    # configure that AUTO promises to let through.
    if(VIQ_BUILD_TESTS AND NOT viq_tests_off_because)
        find_package(PkgConfig QUIET)
        find_package(Python3 QUIET COMPONENTS Interpreter)
        if(NOT PKG_CONFIG_FOUND)
            set(viq_tests_off_because "pkg-config was not found (Debian package pkgconf)")
        elseif(NOT Python3_Interpreter_FOUND)
            set(viq_tests_off_because "Python 3 was not found (Debian package python3)")
        endif()
    endif()
    if(viq_tests_off_because)
        set(VIQ_BUILD_TESTS OFF)
        message(STATUS "Tests are off: ${viq_tests_off_because}; "
            "-DVIQ_BUILD_TESTS=ON makes that an error")
    endif()
elseif(NOT VIQ_BUILD_TESTS AND PROJECT_IS_TOP_LEVEL)
    message(STATUS "Tests are off: VIQ_BUILD_TESTS is ${VIQ_BUILD_TESTS}")
endif()
if(VIQ_BUILD_TESTS)
    set(VIQ_BUILD_TESTS ON)
else()
    set(VIQ_BUILD_TESTS OFF)
endif()
