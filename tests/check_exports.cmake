# SPDX-License-Identifier: MIT
# Checks a shared library's dynamic symbol table against its export list: it
# defines exactly the names of DEF, each bound to the version node NODE, and
# nothing else. With IMPORTS (a list a,b,c) and IMPORTS_DEF, it takes those
# names from the library of IMPORTS_DEF, each names of that file, asking for
# its version node IMPORTS_NODE.
#
# cmake -DNM=... -DLIBRARY=... -DDEF=x.def -DNODE=X_1.0
#       [-DIMPORTS=a,b -DIMPORTS_DEF=y.def -DIMPORTS_NODE=Y_1.0] -P check_exports.cmake

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ViqExports.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ViqRun.cmake)

# The names that `nm -D` lists with the given options, as name@version
# (@@ for the default version of a definition).
function(symbols result)
    viq_run(${NM} -D ${ARGN} ${LIBRARY})
    set(listing "${out}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(names "")
    foreach(line IN LISTS lines)
        # The version node itself is an absolute symbol of its own name.
        if(line MATCHES " A ")
            continue()
        endif()
        if(line MATCHES "([^ ]+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(SORT names)
    list(REMOVE_DUPLICATES names)
    set(${result} "${names}" PARENT_SCOPE)
endfunction()

viq_def_exports(${DEF} names)
set(expected "")
foreach(name IN LISTS names)
    list(APPEND expected "${name}@@${NODE}")
endforeach()
list(SORT expected)
symbols(defined --defined-only)
if(NOT defined STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports [${defined}], expected [${expected}] (from ${DEF})")
endif()

if(IMPORTS)
    viq_def_exports(${IMPORTS_DEF} importable)
    symbols(undefined --undefined-only)
    string(REPLACE "," ";" imports "${IMPORTS}")
    foreach(name IN LISTS imports)
        if(NOT name IN_LIST importable)
            message(FATAL_ERROR "${name} is not among the exports of ${IMPORTS_DEF}")
        endif()
        if(NOT "${name}@${IMPORTS_NODE}" IN_LIST undefined)
            message(FATAL_ERROR "${LIBRARY} does not import ${name}@${IMPORTS_NODE} [${undefined}]")
        endif()
    endforeach()
endif()
message(STATUS "${LIBRARY}: exports ${defined}")
