# SPDX-License-Identifier: MIT
# Writes the Debian symbols file of one shared library from its export list
# (the .def file), after checking that the library defines exactly those
# symbols: a symbols file that named one export too few or too many would
# give the packages that link the library wrong dependencies.
#
#   cmake -DDEF=viqc.def -DLIBRARY=libviqc.so.1.0.0 -DSONAME=libviqc.so.1
#         -DPACKAGE=libviqc1 -DDEV_PACKAGE=libviqlib-dev -DVERSION=1.0.0
#         [-DOBJDUMP=objdump] -DOUT=symbols
#         -P symbols.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT OBJDUMP)
    set(OBJDUMP objdump)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqExports.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqRun.cmake)
viq_def_exports(${DEF} exports)
list(SORT exports)

# What the library defines, each with its version node ("Base" for none).
viq_run(${OBJDUMP} -T ${LIBRARY})
set(listing "${out}")
string(REPLACE "\n" ";" listing "${listing}")
set(defined "")
foreach(line IN LISTS listing)
    # "<address> g    DF .text  <size>  <node>  <name>"; undefined ones say *UND*.
    if(line MATCHES "^[0-9a-f]+ g.* ([.][a-z]+)[ \t]+[0-9a-f]+[ \t]+([^ \t]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)$")
        set(node ${CMAKE_MATCH_2})
        set(name ${CMAKE_MATCH_3})
        if(node STREQUAL name)
            # A version node is itself listed as an absolute symbol.
            continue()
        endif()
        string(REGEX REPLACE "^[(](.*)[)]$" "\\1" node "${node}")
        list(APPEND defined ${name})
        set(node_of_${name} ${node})
    endif()
endforeach()
list(SORT defined)
if(NOT defined STREQUAL exports)
    message(FATAL_ERROR "${LIBRARY} defines [${defined}], but ${DEF} lists [${exports}]")
endif()

# Build-Depends-Package: a package built against DEV_PACKAGE of a newer
# version depends on at least that version.
# A node named for a release (VIQC_1.1) says since when its symbols are
# there; otherwise every symbol dates from this release.
function(since node out)
    set(version ${VERSION})
    if(node MATCHES "_([0-9]+([.][0-9]+)*)$")
        set(version ${CMAKE_MATCH_1})
    endif()
    set(${out} ${version} PARENT_SCOPE)
endfunction()

set(text "${SONAME} ${PACKAGE} #MINVER#\n* Build-Depends-Package: ${DEV_PACKAGE}\n")
# Each version node is a symbol of its own, listed as dpkg-gensymbols lists
# it, before the exports.
set(nodes "")
foreach(name IN LISTS exports)
    list(APPEND nodes ${node_of_${name}})
endforeach()
list(REMOVE_DUPLICATES nodes)
list(REMOVE_ITEM nodes Base)
list(SORT nodes)
foreach(node IN LISTS nodes)
    since(${node} version)
    string(APPEND text " ${node}@${node} ${version}\n")
endforeach()
foreach(name IN LISTS exports)
    since(${node_of_${name}} version)
    string(APPEND text " ${name}@${node_of_${name}} ${version}\n")
endforeach()
file(WRITE ${OUT} "${text}")
