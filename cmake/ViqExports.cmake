# SPDX-License-Identifier: MIT
# Each shipped library's exports are listed once, in its module-definition
# file (viq/viqlib/viqlib.def, viq/companion/viqc.def). The Windows linker
# takes that file as it is; the ELF version script, the export checks, the
# import libraries and the packages' symbol lists are all read from it.
#
# Usable from a project and from a `cmake -P` script alike.

# viq_def_exports(<def file> <out var>): the names after EXPORTS, in the
# file's order, without ordinals, flags or comments.
function(viq_def_exports def out)
    file(STRINGS "${def}" lines)
    set(names "")
    set(in_exports FALSE)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE ";.*" "" line "${line}")
        string(STRIP "${line}" line)
        if(line STREQUAL "")
            continue()
        elseif(line MATCHES "^(LIBRARY|NAME|DESCRIPTION|HEAPSIZE|STACKSIZE|SECTIONS|VERSION|IMPORTS)( |$)")
            set(in_exports FALSE)
        elseif(line MATCHES "^EXPORTS( |$)")
            set(in_exports TRUE)
        elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(names STREQUAL "")
        message(FATAL_ERROR "${def} exports nothing")
    endif()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# viq_def_library(<def file> <out var>): the DLL's name after LIBRARY.
function(viq_def_library def out)
    file(STRINGS "${def}" lines REGEX "^[ \t]*LIBRARY[ \t]")
    if(NOT lines MATCHES "LIBRARY[ \t]+\"?([^ \t\";]+)")
        message(FATAL_ERROR "${def} names no LIBRARY")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# viq_export_only(<target> <def file> <version node>): TARGET exports the
# names of DEF and nothing else. A DLL links the .def itself; an ELF shared
# library gets a version script, written at configure time from the same
# names, that binds them to NODE (so callers' references ask for NODE) and
# keeps every other symbol local. A static library keeps all its symbols.
function(viq_export_only target def node)
    get_filename_component(def "${def}" ABSOLUTE)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
        return()
    endif()
    if(WIN32)
        target_sources(${target} PRIVATE ${def})
        return()
    endif()
    viq_def_exports(${def} names)
    list(JOIN names ";\n    " global)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${script} CONTENT
"/* Written by viq_export_only() from @def@: edit that file instead. */
@node@ {
  global:
    @global@;
  local:
    *;
};
" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
