# SPDX-License-Identifier: MIT
# Windows shows a module's version resource in its properties: what it is,
# which product it belongs to and which version it carries.

set(VIQ_VERSION_RESOURCE_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/version.rc.in)

# viq_version_resource(TARGET DESCRIPTION): compiles a VERSIONINFO resource
# into the DLL or program TARGET when building for Windows; does nothing
# elsewhere.
function(viq_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(VIQ_RC_FILETYPE VFT_APP)
    else()
        set(VIQ_RC_FILETYPE VFT_DLL)
    endif()
    set(VIQ_RC_NAME ${target})
    set(VIQ_RC_DESCRIPTION "${description}")
    # Left as a generator expression, so that the name stays right whatever
    # prefix or output name the target is given.
    set(VIQ_RC_FILENAME "$<TARGET_FILE_NAME:${target}>")

    file(READ ${VIQ_VERSION_RESOURCE_TEMPLATE} template)
    string(CONFIGURE "${template}" resource @ONLY)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    file(GENERATE OUTPUT ${output} CONTENT "${resource}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${VIQ_VERSION_RESOURCE_TEMPLATE})
    set_source_files_properties(${output} PROPERTIES GENERATED TRUE)
    target_sources(${target} PRIVATE ${output})
endfunction()
