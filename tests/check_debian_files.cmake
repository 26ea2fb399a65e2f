# SPDX-License-Identifier: MIT
# The Debian packaging against the tree it packages: the version at the top
# of debian/changelog is the project's, and a library's symbols file lists
# exactly the exports of its .def file, each bound to the library's version
# node, with that node itself and no version newer than this one. The build
# of the packages then holds the library to the file (dpkg-gensymbols -c4).
#
#   cmake -DVERSION=1.0.0 -DCHANGELOG=debian/changelog -P check_debian_files.cmake
#   cmake -DVERSION=1.0.0 -DNAME=viqlib -DDEF=viqlib.def -DNODE=VIQLIB_1.0
#         -DSYMBOLS=debian/libviqlib1.symbols -P check_debian_files.cmake

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ViqExports.cmake)

if(CHANGELOG)
    file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
    if(NOT first MATCHES "^viqlib \\(([^)]+)\\) ")
        message(FATAL_ERROR "${CHANGELOG} does not open with an entry of viqlib: ${first}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
        message(FATAL_ERROR "${CHANGELOG} is at ${CMAKE_MATCH_1}, the project at ${VERSION}")
    endif()
    return()
endif()

string(REGEX MATCH "^[0-9]+" major "${VERSION}")
viq_def_exports(${DEF} exports)
list(SORT exports)

file(STRINGS ${SYMBOLS} lines)
set(header "")
set(listed "")
set(node_listed FALSE)
set(build_depends FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^#")
        continue()
    elseif(line MATCHES "^\\* Build-Depends-Package: (.+)$")
        if(NOT CMAKE_MATCH_1 STREQUAL "libviqlib-dev")
            message(FATAL_ERROR "${SYMBOLS}: Build-Depends-Package is ${CMAKE_MATCH_1}")
        endif()
        set(build_depends TRUE)
    elseif(line MATCHES "^ ([A-Za-z_][A-Za-z0-9_.]*)@([A-Za-z0-9_.]+) ([^ ]+)$")
        set(symbol ${CMAKE_MATCH_1})
        set(node ${CMAKE_MATCH_2})
        set(since ${CMAKE_MATCH_3})
        if(NOT node STREQUAL NODE)
            message(FATAL_ERROR "${SYMBOLS}: ${symbol} is bound to ${node}, the library's node is ${NODE}")
        endif()
        if(since VERSION_GREATER VERSION)
            message(FATAL_ERROR "${SYMBOLS}: ${symbol} dates from ${since}, after this release ${VERSION}")
        endif()
        if(symbol STREQUAL NODE)
            set(node_listed TRUE)
        else()
            list(APPEND listed ${symbol})
        endif()
    elseif(header STREQUAL "" AND line MATCHES "^[^ ]")
        set(header "${line}")
    else()
        message(FATAL_ERROR "${SYMBOLS}: a line that is neither a symbol nor a field: '${line}'")
    endif()
endforeach()

set(expected_header "lib${NAME}.so.${major} lib${NAME}${major} #MINVER#")
if(NOT header STREQUAL expected_header)
    message(FATAL_ERROR "${SYMBOLS} opens with '${header}', not '${expected_header}'")
endif()
if(NOT build_depends)
    message(FATAL_ERROR "${SYMBOLS} names no Build-Depends-Package")
endif()
if(NOT node_listed)
    message(FATAL_ERROR "${SYMBOLS} does not list the version node ${NODE}@${NODE}")
endif()
list(SORT listed)
if(NOT listed STREQUAL exports)
    message(FATAL_ERROR "${SYMBOLS} lists [${listed}], but ${DEF} exports [${exports}]")
endif()
