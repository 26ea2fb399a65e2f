# SPDX-License-Identifier: MIT
# Fails unless LIBRARY is an MSVC import library for MACHINE (x86, the
# default, or x64) of exactly what DEF exports: one short import member per
# export, for the DLL that DEF names, code, by name (not ordinal), and under
# the undecorated C name that GetProcAddress and the loader look up; its
# other members are objects for MACHINE.
#
# cmake -DREADOBJ=llvm-readobj -DLIBRARY=viqlib.lib -DDEF=viqlib.def
#       [-DMACHINE=x86|x64] -P check_import_library.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqExports.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqRun.cmake)

if(NOT DEFINED MACHINE)
    set(MACHINE x86)
endif()
# What llvm-readobj calls the machine, and how a C name becomes a symbol:
# x86 puts an underscore before it, which "noprefix" drops for the name the
# loader looks up; x64 takes the name as it is.
if(MACHINE STREQUAL "x86")
    set(machine_arch i386)
    set(symbol_prefix _)
    set(expected_name_type noprefix)
elseif(MACHINE STREQUAL "x64")
    set(machine_arch x86_64)
    set(symbol_prefix "")
    set(expected_name_type name)
else()
    message(FATAL_ERROR "MACHINE is x86 or x64, not '${MACHINE}'")
endif()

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
        if(member MATCHES "\nArch: ([^\n]+)" AND NOT CMAKE_MATCH_1 STREQUAL machine_arch)
            set(arch "${CMAKE_MATCH_1}")
            string(REGEX MATCH "^[^\n]+" member_name "${member}")
            list(APPEND problems "${member_name} is for ${arch}, not ${machine_arch}")
        endif()
        continue()
    endif()
    string(REGEX MATCH "^[^\n]+" member_dll "${member}")
    string(REGEX MATCH "\nType: ([a-z]+)" _ "${member}")
    set(type "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\nName type: ([a-z]+)" _ "${member}")
    set(name_type "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\nSymbol: __imp_([^\n]+)" _ "${member}")
    set(symbol "${CMAKE_MATCH_1}")
    set(name "${symbol}")
    if(symbol_prefix)
        string(REGEX REPLACE "^${symbol_prefix}" "" name "${symbol}")
    endif()
    list(APPEND names "${name}")
    string(TOLOWER "${member_dll}" member_key)
    string(TOLOWER "${dll}" dll_key)
    if(NOT member_key STREQUAL dll_key)
        list(APPEND problems "${name} is imported from ${member_dll}, not ${dll}")
    endif()
    if(NOT type STREQUAL "code")
        list(APPEND problems "${name} is of type '${type}', not code")
    endif()
    if(NOT name_type STREQUAL expected_name_type OR NOT symbol MATCHES "^${symbol_prefix}[A-Za-z]")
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
