# SPDX-License-Identifier: MIT
# Fails unless IMAGE and REFERENCE show a loader the same headers, import
# tables and versions: `objdump -p` of both alike, but for the link time
# stamp and the checksum that comes with it.
#
# cmake -DOBJDUMP=... -DIMAGE=a.dll -DREFERENCE=b.dll -P same_pe_headers.cmake
cmake_minimum_required(VERSION 3.25)

foreach(which IN ITEMS IMAGE REFERENCE)
    execute_process(COMMAND ${OBJDUMP} -p ${${which}}
        OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -p ${${which}} failed")
    endif()
    # The first line names the file.
    string(REPLACE "${${which}}:" "" text "${text}")
    string(REGEX REPLACE "\n(Time/Date|CheckSum)[^\n]*" "" text "${text}")
    set(headers_${which} "${text}")
endforeach()
if(NOT headers_IMAGE STREQUAL headers_REFERENCE)
    string(REPLACE "\n" ";" image_lines "${headers_IMAGE}")
    string(REPLACE "\n" ";" reference_lines "${headers_REFERENCE}")
    set(differences "")
    foreach(line IN LISTS image_lines)
        if(NOT line IN_LIST reference_lines)
            string(APPEND differences "\n  only in ${IMAGE}: ${line}")
        endif()
    endforeach()
    foreach(line IN LISTS reference_lines)
        if(NOT line IN_LIST image_lines)
            string(APPEND differences "\n  only in ${REFERENCE}: ${line}")
        endif()
    endforeach()
    message(FATAL_ERROR "${IMAGE} differs from ${REFERENCE}:${differences}")
endif()
message(STATUS "${IMAGE}: the same headers and import tables as ${REFERENCE}")
