# SPDX-License-Identifier: MIT
# Settings shared by the project's targets.

function(viq_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VIQ_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The libraries' own code, which sits behind the C boundary: strict warnings,
# no exceptions (nothing may throw across the boundary) and no type
# information, so the C++ runtime stays out of the libraries, and
# position-independent, for the shared libraries.
function(viq_library_code target)
    viq_warnings(${target})
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
        -Wconversion -Wshadow)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# A library of the product, shared or static as VIQ_LIBRARY_TYPE says.
# Shared, it is versioned, self-contained, and linked so that an unresolved
# symbol fails the build instead of the loader; installed, it finds the
# libraries beside it (libviqlib its libviqc) wherever the tree is put.
function(viq_library target)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
        return()
    endif()
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR})
    if(WIN32)
        # Callers load it by the name they know: viqlib.dll, not libviqlib.dll.
        set_target_properties(${target} PROPERTIES PREFIX "")
        # Whoever links the DLL, in this build or through the installed
        # package, calls it through __declspec(dllimport) without asking:
        # the header's VIQLIB_USING_DLL or VIQC_USING_DLL.
        string(TOUPPER ${target} macro_prefix)
        target_compile_definitions(${target} INTERFACE ${macro_prefix}_USING_DLL)
    else()
        target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--as-needed)
        viq_runpath(${target} "$ORIGIN")
    endif()
endfunction()

# viq_runpath(<target> <path>): the installed TARGET looks for its libraries
# in PATH, as a RUNPATH, which LD_LIBRARY_PATH can still override.
function(viq_runpath target path)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${path}")
    target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
endfunction()
