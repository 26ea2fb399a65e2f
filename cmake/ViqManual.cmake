# SPDX-License-Identifier: MIT
# The manual: a section 3 page for every exported function and viqlib(3),
# in docs/man/, beside viqmsg(1) in tools/viqmsg/.
#
# On Linux and other Unix systems `cmake --install` puts the pages under
# share/man/man3, where man(1) finds them. On Windows, where there is no
# man(1), the pages are rendered to HTML with mandoc at build time and
# installed in doc/ with an index page and the Windows notes, also in HTML:
# the release ZIPs are that install. The pages' SYNOPSIS is rewritten for
# the build's own kind of DLL (win32 or win64), and the pages link to each
# other and to the index (viq_manual_html.py). The tool's own page is its
# manual there; its README, which speaks to those who build it, stays out.

file(GLOB VIQ_MAN3_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.3)
set(VIQ_MAN1_PAGES ${PROJECT_SOURCE_DIR}/tools/viqmsg/viqmsg.1)

if(NOT WIN32)
    install(FILES ${VIQ_MAN3_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
    return()
endif()

find_program(VIQ_MANDOC mandoc)
find_package(Python3 COMPONENTS Interpreter)
if(NOT VIQ_MANDOC OR NOT Python3_Interpreter_FOUND)
    message(WARNING "No mandoc or Python 3 (Debian: apt-get install mandoc python3): "
        "the Windows install carries no HTML manual")
    return()
endif()

# The ZIP that this build's install becomes; the Windows tests read it too.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(viq_zip_kind win64)
else()
    set(viq_zip_kind win32)
endif()
set(viq_html_script ${CMAKE_CURRENT_LIST_DIR}/viq_manual_html.py)
set(viq_html_dir ${PROJECT_BINARY_DIR}/manual/html)
set(viq_html_pages "")
set(viq_page_names ${VIQ_MAN3_PAGES} ${VIQ_MAN1_PAGES})
list(TRANSFORM viq_page_names REPLACE "^.*/" "")
foreach(page IN LISTS VIQ_MAN3_PAGES VIQ_MAN1_PAGES)
    get_filename_component(name ${page} NAME)
    set(html ${viq_html_dir}/${name}.html)
    add_custom_command(OUTPUT ${html}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${viq_html_dir}
        COMMAND ${Python3_EXECUTABLE} ${viq_html_script} page ${VIQ_MANDOC} ${page}
            ${viq_zip_kind} ${html} ${viq_page_names}
        DEPENDS ${page} ${viq_html_script}
        VERBATIM)
    list(APPEND viq_html_pages ${html})
endforeach()
set(viq_windows_notes ${viq_html_dir}/windows.html)
add_custom_command(OUTPUT ${viq_windows_notes}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${viq_html_dir}
    COMMAND ${Python3_EXECUTABLE} ${viq_html_script} markdown
        ${PROJECT_SOURCE_DIR}/docs/windows.md ${viq_windows_notes}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/windows.md ${viq_html_script}
    VERBATIM)
add_custom_command(OUTPUT ${viq_html_dir}/index.html ${viq_html_dir}/manual.css
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${viq_html_dir} -DVERSION=${PROJECT_VERSION}
        "-DPAGES=${VIQ_MAN3_PAGES};${VIQ_MAN1_PAGES}"
        -DCSS=${PROJECT_SOURCE_DIR}/docs/man/manual.css
        -P ${CMAKE_CURRENT_LIST_DIR}/viq_manual_index.cmake
    DEPENDS ${VIQ_MAN3_PAGES} ${VIQ_MAN1_PAGES} ${PROJECT_SOURCE_DIR}/docs/man/manual.css
        ${CMAKE_CURRENT_LIST_DIR}/viq_manual_index.cmake
    VERBATIM)
add_custom_target(viq_manual_html ALL
    DEPENDS ${viq_html_pages} ${viq_windows_notes} ${viq_html_dir}/index.html
        ${viq_html_dir}/manual.css)
# A build of the DLL alone (`--target viqlib`, as the release scripts build
# it) still leaves what the install below takes.
add_dependencies(viqlib viq_manual_html)

install(DIRECTORY ${viq_html_dir}/ DESTINATION doc)
