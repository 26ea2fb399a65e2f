# Checks a shared library's dynamic symbol table: it defines exactly the
# EXPECTED symbols and, when IMPORTS is given, takes those from elsewhere.
# Usage: cmake -DNM=... -DLIBRARY=... -DEXPECTED=a,b [-DIMPORTS=c,d] -P check_exports.cmake

cmake_policy(SET CMP0057 NEW) # IN_LIST

function(symbols out)
    execute_process(COMMAND ${NM} -D ${ARGN} ${LIBRARY}
        OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    set(names "")
    foreach(line IN LISTS lines)
        if(line MATCHES "([^ ]+)$")
            string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
            list(APPEND names "${name}")
        endif()
    endforeach()
    list(SORT names)
    list(REMOVE_DUPLICATES names)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" expected "${EXPECTED}")
string(REPLACE "," ";" imports "${IMPORTS}")

symbols(defined --defined-only)
list(SORT expected)
if(NOT defined STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports [${defined}], expected [${expected}]")
endif()

if(imports)
    symbols(undefined --undefined-only)
    foreach(name IN LISTS imports)
        if(NOT name IN_LIST undefined)
            message(FATAL_ERROR "${LIBRARY} does not import ${name} [${undefined}]")
        endif()
    endforeach()
endif()
message(STATUS "${LIBRARY}: exports ${defined}")
