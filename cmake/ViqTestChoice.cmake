# SPDX-License-Identifier: MIT
# Whether the test suite is built, decided here once for every test folder.
# The option VIQ_BUILD_TESTS is ON, OFF or AUTO: AUTO builds the suite where
# viqlib is the top-level project and everything it needs is there, and
# otherwise says in one status line what is missing and which Debian package
# brings it, so that a plain build and install need nothing but CMake and a
# compiler; ON insists, and stops the configure with that line. The answer,
# ON or OFF, is VIQ_TESTS, and the test folders read what was found here:
#
#   VIQ_TEST_PYTHON, VIQ_TEST_PYTHON_BITS  the interpreter of the Python
#       module's and the dissector's tests (pytest, hypothesis, venv), and
#       whether it is a 32- or 64-bit program ("" where they do not run);
#   VIQ_TSHARK, VIQ_TEXT2PCAP              the dissector's tests;
#   VIQ_CLANG, VIQ_LLD_LINK, VIQ_LLVM_DLLTOOL, VIQ_LLVM_READOBJ
#                                          a Windows build's tests of
#                                          Visual C++ callers;
#   VIQ_ABIDIFF, VIQ_MANDOC, VIQ_MAN, VIQ_CLANGXX, VIQ_GXX, VIQ_MINGW_GCC,
#   VIQ_MINGW_GXX, VIQ_SNIPPET_CLANG       tools that some tests need: where
#       one is missing those tests are left out, with a line that says so.
#
# Every Debian package named in a "(Debian package ...)" below is a build
# dependency of the Debian package (debian/control, under <!nocheck>) or a
# tool that scripts/lib installs for the tests that need it; a release check
# holds debian/control to the list.
#
# tests/CMakeLists.txt builds GoogleTest from its sources when
# VIQ_GOOGLETEST_FROM_SOURCE is on, and otherwise uses the GTest package
# found here.

set(VIQ_BUILD_TESTS AUTO CACHE STRING
    "Build the test suite: ON, OFF, or AUTO (when top-level and all it needs is found)")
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
# Debian's interpreter, which has pytest and hypothesis as packages, rather
# than whichever one is first on the path.
if(EXISTS /usr/bin/python3)
    set(viq_python_default /usr/bin/python3)
else()
    set(viq_python_default "")
endif()
set(VIQ_TEST_PYTHON "${viq_python_default}" CACHE FILEPATH
    "The Python interpreter, with pytest, hypothesis and venv, of the Python module's and the dissector's tests")

# viq_tests_missing(<var>): the list of what the suite needs and this
# machine lacks, each "what (Debian package NAME)"; empty when it has all.
# Found tools are left in the cache, and VIQ_TEST_PYTHON_BITS in the
# caller's scope.
macro(_viq_tests_need what package)
    list(APPEND viq_missing "${what} (Debian package ${package})")
endmacro()

function(_viq_tests_missing result)
    set(viq_missing "")
    if(VIQ_GOOGLETEST_FROM_SOURCE)
        if(NOT EXISTS ${VIQ_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
            _viq_tests_need("the GoogleTest sources in ${VIQ_GOOGLETEST_SOURCE_DIR}" googletest)
        endif()
    else()
        find_package(GTest QUIET)
        if(NOT GTest_FOUND)
            _viq_tests_need("GoogleTest" libgtest-dev)
        endif()
    endif()
    # pkg-config: the installed-package tests; Python 3: the tests of
    # viqmsg, the manual and the Wine launcher.
    find_package(PkgConfig QUIET)
    if(NOT PKG_CONFIG_FOUND)
        _viq_tests_need("pkg-config" pkgconf)
    endif()
    if(NOT Python3_Interpreter_FOUND)
        _viq_tests_need("Python 3" python3)
    endif()

    # The Python module and the dissector are tested where this machine runs
    # the build's programs itself: not in a cross build.
    set(bits "")
    if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
        if(NOT VIQ_TEST_PYTHON AND Python3_EXECUTABLE)
            set_property(CACHE VIQ_TEST_PYTHON PROPERTY VALUE ${Python3_EXECUTABLE})
        endif()
        set(found_modules "")
        if(VIQ_TEST_PYTHON)
            execute_process(
                COMMAND ${VIQ_TEST_PYTHON} -c [[
import importlib.util, struct
print(struct.calcsize("P") * 8, *(m for m in ("pytest", "hypothesis", "ensurepip")
                                  if importlib.util.find_spec(m)))]]
                OUTPUT_VARIABLE found_modules OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status ERROR_QUIET)
            if(NOT status EQUAL 0)
                set(found_modules "")
            endif()
        endif()
        if(NOT found_modules)
            _viq_tests_need("no Python 3 at VIQ_TEST_PYTHON '${VIQ_TEST_PYTHON}'" python3)
        else()
            string(REPLACE " " ";" found_modules "${found_modules}")
            list(POP_FRONT found_modules bits)
            foreach(module IN ITEMS "pytest;python3-pytest" "hypothesis;python3-hypothesis"
                                    "ensurepip;python3-venv")
                list(POP_FRONT module name package)
                if(NOT name IN_LIST found_modules)
                    _viq_tests_need("no ${name} in ${VIQ_TEST_PYTHON}" ${package})
                endif()
            endforeach()
        endif()
        if(VIQ_BUILD_TOOLS)
            # Where the user's shell finds them, which a test can change.
            find_program(VIQ_TSHARK tshark NO_CMAKE_SYSTEM_PATH)
            find_program(VIQ_TEXT2PCAP text2pcap NO_CMAKE_SYSTEM_PATH)
            if(NOT VIQ_TSHARK OR NOT VIQ_TEXT2PCAP)
                _viq_tests_need("no tshark and text2pcap on the path" tshark)
            endif()
        endif()
    endif()
    # A Windows build's tests of Visual C++ callers: clang in MSVC mode and
    # LLVM's tools stand in for Microsoft's compiler and linker.
    if(WIN32 AND CMAKE_CROSSCOMPILING)
        foreach(tool IN ITEMS "clang;clang" "lld-link;lld" "llvm-dlltool;llvm" "llvm-readobj;llvm")
            list(POP_FRONT tool name package)
            string(TOUPPER "VIQ_${name}" variable)
            string(REPLACE "-" "_" variable ${variable})
            find_program(${variable} NAMES ${name} ${name}-14)
            if(NOT ${variable})
                _viq_tests_need("no ${name}" ${package})
            endif()
        endforeach()
    endif()
    set(VIQ_TEST_PYTHON_BITS "${bits}" PARENT_SCOPE)
    set(${result} "${viq_missing}" PARENT_SCOPE)
endfunction()

# _viq_test_tool(<var> <package> <what is left out> <name>...): a tool that
# only some tests need, found or said to be missing.
function(_viq_test_tool var package left_out)
    find_program(${var} NAMES ${ARGN})
    if(NOT ${var})
        message(STATUS "No ${ARGV3} (Debian package ${package}): ${left_out}")
    endif()
endfunction()

function(_viq_test_tools)
    if(CMAKE_CROSSCOMPILING)
        return()
    endif()
    _viq_test_tool(VIQ_ABIDIFF abigail-tools "the ABI tests are left out" abidiff)
    _viq_test_tool(VIQ_MANDOC mandoc "the manual pages are not linted" mandoc)
    _viq_test_tool(VIQ_MAN man-db "the manual pages are not linted or looked up" man)
    _viq_test_tool(VIQ_CLANGXX clang-14 "<viq/viqlib.hpp> is not compiled with clang++"
        clang++ clang++-14)
    _viq_test_tool(VIQ_GXX g++ "<viq/viqlib.hpp> is not compiled with g++" g++)
    _viq_test_tool(VIQ_SNIPPET_CLANG clang-14 "the documents' Windows snippets are not compiled"
        clang clang-14)
    _viq_test_tool(VIQ_MINGW_GCC gcc-mingw-w64-i686-win32
        "the documents' Windows snippets are not compiled"
        i686-w64-mingw32-gcc-win32 i686-w64-mingw32-gcc)
    _viq_test_tool(VIQ_MINGW_GXX g++-mingw-w64-i686-win32
        "the documents' Windows snippets are not compiled"
        i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
endfunction()

# Whether the suite is asked for: ON insists, and AUTO asks only where viqlib
# is the top-level project, so that an embedding project is not told about
# a suite it did not ask for.
set(VIQ_TESTS OFF)
set(VIQ_TEST_PYTHON_BITS "")
if(VIQ_BUILD_TESTS STREQUAL "AUTO")
    set(viq_tests_asked ${PROJECT_IS_TOP_LEVEL})
elseif(VIQ_BUILD_TESTS)
    set(viq_tests_asked ON)
else()
    set(viq_tests_asked OFF)
    if(PROJECT_IS_TOP_LEVEL)
        message(STATUS "Tests are off: VIQ_BUILD_TESTS is ${VIQ_BUILD_TESTS}")
    endif()
endif()
if(viq_tests_asked)
    # Found at this scope, so that every test folder sees Python3_EXECUTABLE.
    find_package(Python3 QUIET COMPONENTS Interpreter)
    _viq_tests_missing(viq_tests_missing)
    list(JOIN viq_tests_missing "; " viq_tests_missing)
    if(NOT viq_tests_missing)
        set(VIQ_TESTS ON)
        _viq_test_tools()
    elseif(VIQ_BUILD_TESTS STREQUAL "AUTO")
        message(STATUS "Tests are off: ${viq_tests_missing}; "
            "-DVIQ_BUILD_TESTS=ON makes that an error")
    else()
        message(FATAL_ERROR "The tests cannot be built: ${viq_tests_missing}; "
            "-DVIQ_BUILD_TESTS=OFF builds the libraries alone")
    endif()
endif()
