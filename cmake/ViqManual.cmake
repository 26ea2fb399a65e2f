# SPDX-License-Identifier: MIT
# The manual: a section 3 page for every exported function and viqlib(3),
# in docs/man/, beside viqmsg(1) in tools/viqmsg/.
#
# On Linux and other Unix systems `cmake --install` puts the pages under
# share/man/man3, where man(1) finds them. On Windows, where there is no
# man(1), the pages are rendered to HTML with mandoc at build time and
# installed with an index page, the Windows notes and the tool's README in
# doc/ instead: the release ZIPs are that install.

file(GLOB VIQ_MAN3_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.3)
set(VIQ_MAN1_PAGES ${PROJECT_SOURCE_DIR}/tools/viqmsg/viqmsg.1)

if(NOT WIN32)
    install(FILES ${VIQ_MAN3_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
    return()
endif()

find_program(VIQ_MANDOC mandoc)
if(NOT VIQ_MANDOC)
    message(WARNING "No mandoc (Debian: apt-get install mandoc): the Windows install "
        "carries no HTML manual")
    return()
endif()

set(viq_html_dir ${PROJECT_BINARY_DIR}/manual/html)
set(viq_html_pages "")
foreach(page IN LISTS VIQ_MAN3_PAGES VIQ_MAN1_PAGES)
    get_filename_component(name ${page} NAME)
    set(html ${viq_html_dir}/${name}.html)
    add_custom_command(OUTPUT ${html}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${viq_html_dir}
        COMMAND ${VIQ_MANDOC} -T html -O style=manual.css ${page} > ${html}
        DEPENDS ${page}
        VERBATIM)
    list(APPEND viq_html_pages ${html})
endforeach()
add_custom_command(OUTPUT ${viq_html_dir}/index.html ${viq_html_dir}/manual.css
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${viq_html_dir} -DVERSION=${PROJECT_VERSION}
        "-DPAGES=${VIQ_MAN3_PAGES};${VIQ_MAN1_PAGES}"
        -DCSS=${PROJECT_SOURCE_DIR}/docs/man/manual.css
        -P ${CMAKE_CURRENT_LIST_DIR}/viq_manual_index.cmake
    DEPENDS ${VIQ_MAN3_PAGES} ${VIQ_MAN1_PAGES} ${PROJECT_SOURCE_DIR}/docs/man/manual.css
        ${CMAKE_CURRENT_LIST_DIR}/viq_manual_index.cmake
    VERBATIM)
add_custom_target(viq_manual_html ALL
    DEPENDS ${viq_html_pages} ${viq_html_dir}/index.html ${viq_html_dir}/manual.css)
# A build of the DLL alone (`--target viqlib`, as the release scripts build
# it) still leaves what the install below takes.
add_dependencies(viqlib viq_manual_html)

install(DIRECTORY ${viq_html_dir}/ DESTINATION doc)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION doc)
install(FILES ${PROJECT_SOURCE_DIR}/tools/viqmsg/README.md DESTINATION doc RENAME viqmsg.md)
