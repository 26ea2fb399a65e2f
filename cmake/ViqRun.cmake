# SPDX-License-Identifier: MIT
# viq_run(<command> [<argument>...]): one step of a test script. A step that
# fails stops the script with its command line and all that it printed; a
# step that succeeds leaves its standard output alone in `out`, for the
# script to check (its standard error stays out of it, so that a warning
# cannot pass for flags or a version).
function(viq_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " line)
        message(FATAL_ERROR "failed (${status}): ${line}\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()
