# SPDX-License-Identifier: MIT
# Fails unless LIBRARY is an MSVC import library of exactly what DEF exports:
# one short import member per export, for the DLL that DEF names, code, by
# name (not ordinal), and under the undecorated C name that GetProcAddress
# and the loader look up.
#
# cmake -DREADOBJ=llvm-readobj -DLIBRARY=viqlib.lib -DDEF=viqlib.def
#       -P check_import_library.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqExports.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqRun.cmake)

viq_def_library(${DEF} dll)
viq_def_exports(${DEF} expected)
if(NOT EXISTS "${LIBRARY}")
    message(FATAL_ERROR "no ${LIBRARY}")
endif()
viq_run(${READOBJ} ${LIBRARY})
set(listing "${out}")

# llvm-readobj prints each member as a block that starts with "File:"; a
# short import member has "Format: COFF-import-file".
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\nFile: " ";" members "${listing}")
set(problems "")
set(names "")
foreach(member IN LISTS members)
    if(NOT member MATCHES "Format: COFF-import-file")
        continue()
    endif()
    string(REGEX MATCH "^[^\n]+" member_dll "${member}")
    string(REGEX MATCH "\nType: ([a-z]+)" _ "${member}")
    set(type "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\nName type: ([a-z]+)" _ "${member}")
    set(name_type "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\nSymbol: __imp_([^\n]+)" _ "${member}")
    set(symbol "${CMAKE_MATCH_1}")
    # A __cdecl name is the C name with one underscore before it, which
    # "noprefix" drops for the name the loader looks up.
    string(REGEX REPLACE "^_" "" name "${symbol}")
    list(APPEND names "${name}")
    string(TOLOWER "${member_dll}" member_key)
    string(TOLOWER "${dll}" dll_key)
    if(NOT member_key STREQUAL dll_key)
        list(APPEND problems "${name} is imported from ${member_dll}, not ${dll}")
    endif()
    if(NOT type STREQUAL "code")
        list(APPEND problems "${name} is of type '${type}', not code")
    endif()
    if(NOT name_type STREQUAL "noprefix" OR NOT symbol MATCHES "^_[A-Za-z]")
        list(APPEND problems "${name} is imported as ${name_type} of ${symbol}, not by its undecorated name")
    endif()
endforeach()
list(SORT names)
list(SORT expected)
if(NOT "${names}" STREQUAL "${expected}")
    list(APPEND problems "imports [${names}], but ${DEF} exports [${expected}]")
endif()
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
list(JOIN names " " text)
message(STATUS "${LIBRARY}: imports from ${dll} by name: ${text}")
