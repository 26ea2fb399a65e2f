# SPDX-License-Identifier: MIT
# Usage: cmake -DOUT_DIR=DIR -DVERSION=V -DPAGES=PAGE;... -DCSS=FILE -P viq_manual_index.cmake
#
# Writes DIR/index.html, which links to the HTML form of every page (made
# beside it as PAGE's name and .html) with the line of its NAME section,
# and to the Windows notes made beside it (windows.html).
set(items "")
foreach(page IN LISTS PAGES)
    get_filename_component(file ${page} NAME)
    file(STRINGS ${page} lines)
    set(summary "")
    set(in_name FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "^\\.SH NAME")
            set(in_name TRUE)
        elseif(in_name)
            set(summary "${line}")
            break()
        endif()
    endforeach()
    # "name \- what it does", as roff writes it.
    string(REPLACE "\\-" "-" summary "${summary}")
    if(NOT summary MATCHES "^([^ ]+) - (.+)$")
        message(FATAL_ERROR "${page}: no 'name \\- summary' line under .SH NAME")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(what "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${file})
    set(item "<li><a href=\"${file}.html\">${name}(${section})</a>: ${what}</li>\n")
    # The overview opens the list.
    if(name STREQUAL "viqlib")
        string(PREPEND items "${item}")
    else()
        string(APPEND items "${item}")
    endif()
endforeach()
file(WRITE ${OUT_DIR}/index.html "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>viqlib ${VERSION} manual</title>
<link rel=\"stylesheet\" href=\"manual.css\">
</head>
<body>
<h1>viqlib ${VERSION} manual</h1>
<p>The manual pages of the library, its companion runtime and the tool viqmsg.</p>
<ul>
${items}</ul>
<p>Building a program against the DLLs, for Windows 2000 too, and loading
them by name: <a href=\"windows.html\">the Windows notes</a>.</p>
</body>
</html>
")
configure_file(${CSS} ${OUT_DIR}/manual.css COPYONLY)
