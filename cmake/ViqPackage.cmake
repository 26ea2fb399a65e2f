# SPDX-License-Identifier: MIT
# What `cmake --install` puts under the prefix:
#
#   include/viq/            viqlib.h, viqc.h, viqlib.hpp
#   lib/ (bin/ on Windows)  the two libraries; import libraries in lib/;
#                           on Linux also the static libviqlib.a, libviqc.a
#   lib/cmake/viqlib/       the CMake package: find_package(viqlib CONFIG)
#                           gives viq::viqlib, viq::viqc and viq::cpp, and
#                           the static viq::viqlib_static and viq::viqc_static
#   lib/pkgconfig/          viqlib.pc, viqc.pc
#   bin/                    viqmsg
#
# Consumers compile with <prefix>/include and <prefix>/include/viq on the
# include path and write #include <viq/viqlib.h> (or the bare "viqlib.h"),
# or <viq/viqlib.hpp> for the C++ layer.

include(CMakePackageConfigHelpers)

set(VIQ_PACKAGE_TEMPLATES ${PROJECT_SOURCE_DIR}/packaging)
set(VIQ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/viqlib)

# The static libraries beside the shared ones, as Linux distributions ship
# them: archives of the very objects the shared libraries are linked from,
# under the same names (libviqlib.a, libviqc.a). A static build's own
# libraries already are the static ones. Windows keeps the DLLs alone: there
# the name libviqlib.a would read as the import library's.
option(VIQ_INSTALL_STATIC "Install static libraries beside the shared ones (not on Windows)" ON)
set(VIQ_INSTALLED_LIBRARIES viqc viqlib)
if(VIQ_INSTALL_STATIC AND VIQ_LIBRARY_TYPE STREQUAL "SHARED" AND NOT WIN32)
    add_library(viqc_static STATIC $<TARGET_OBJECTS:viqc>)
    add_library(viqlib_static STATIC $<TARGET_OBJECTS:viqlib_codec>)
    target_link_libraries(viqc_static PUBLIC viq_headers)
    target_link_libraries(viqlib_static PUBLIC viqc_static)
    foreach(name IN ITEMS viqc viqlib)
        add_library(viq::${name}_static ALIAS ${name}_static)
        set_target_properties(${name}_static PROPERTIES
            OUTPUT_NAME ${name} EXPORT_NAME ${name}_static
            ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/static)
    endforeach()
    list(APPEND VIQ_INSTALLED_LIBRARIES viqc_static viqlib_static)
endif()

# Only the shipped libraries, their headers and the C++ layer's target form
# the export set: the codec's object library is compiled into viqlib and has
# no life of its own outside.
install(TARGETS viq_headers ${VIQ_INSTALLED_LIBRARIES} viq_cpp
    EXPORT viqlibTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT viqlibTargets
    NAMESPACE viq::
    DESTINATION ${VIQ_CMAKE_PACKAGE_DIR})

configure_package_config_file(${VIQ_PACKAGE_TEMPLATES}/viqlibConfig.cmake.in
    ${PROJECT_BINARY_DIR}/viqlibConfig.cmake
    INSTALL_DESTINATION ${VIQ_CMAKE_PACKAGE_DIR})
# A new major version may change the binary interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/viqlibConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/viqlibConfig.cmake
    ${PROJECT_BINARY_DIR}/viqlibConfigVersion.cmake
    DESTINATION ${VIQ_CMAKE_PACKAGE_DIR})

# pkg-config files name their folders from where they lie (pkg-config sets
# ${pcfiledir}), so the installed tree may be moved: the prefix is as many
# folders up from lib/pkgconfig as the library folder is deep, two for lib,
# three for a multiarch lib/x86_64-linux-gnu. A folder configured as an
# absolute path stands as is; the prefix is then the one installed into,
# known for certain only at install time (`cmake --install --prefix`
# overrides the configured one).
#
# A distribution's package, installed under /usr, wants the plain form
# (VIQ_PKG_CONFIG_RELOCATABLE=OFF): prefix=/usr and the folders below it, so
# that pkg-config recognises its system folders and leaves them off the
# command line.
option(VIQ_PKG_CONFIG_RELOCATABLE "Name the .pc files' folders relative to where they lie" ON)
function(viq_install_pkg_config name)
    set(template ${VIQ_PACKAGE_TEMPLATES}/${name}.pc.in)
    set(output ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR NOT VIQ_PKG_CONFIG_RELOCATABLE)
        # A relative --prefix names a folder below the working directory.
        set(prefix_code [=[get_filename_component(VIQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)]=])
    else()
        cmake_path(SET pkgconfig_dir NORMALIZE "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
        string(REGEX REPLACE "[^/]+" ".." ups "${pkgconfig_dir}")
        string(REGEX REPLACE "/$" "" ups "${ups}")
        set(prefix_code "set(VIQ_PC_PREFIX [=[\${pcfiledir}/${ups}]=])")
    endif()
    foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
        if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
            set(full_${dir} "${CMAKE_INSTALL_${dir}}")
        else()
            set(full_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
        endif()
    endforeach()
    # A Windows caller of the DLL gets dllimport through the Cflags, as it
    # does through the CMake package.
    set(defines "")
    get_target_property(interface_definitions ${name} INTERFACE_COMPILE_DEFINITIONS)
    foreach(definition IN LISTS interface_definitions)
        if(definition MATCHES "_USING_DLL$")
            string(APPEND defines " -D${definition}")
        endif()
    endforeach()
    install(CODE "
        set(PROJECT_VERSION [=[${PROJECT_VERSION}]=])
        set(PROJECT_DESCRIPTION [=[${PROJECT_DESCRIPTION}]=])
        ${prefix_code}
        set(VIQ_PC_LIBDIR [=[${full_LIBDIR}]=])
        set(VIQ_PC_INCLUDEDIR [=[${full_INCLUDEDIR}]=])
        set(VIQ_PC_DEFINES [=[${defines}]=])
        configure_file([=[${template}]=] [=[${output}]=] @ONLY)
        ")
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
viq_install_pkg_config(viqc)
viq_install_pkg_config(viqlib)

if(TARGET viqmsg)
    install(TARGETS viqmsg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
