# What only a Windows build has: the DLL headers as the loader reads them, and
# viqlib.dll loaded by name as each supported Windows version.

# The DLLs that ship: OS and subsystem versions that Windows 2000 accepts,
# exactly the exports by name, and imports from nothing but Windows 2000's
# own KERNEL32.dll and msvcrt.dll (and, for viqlib, viqc.dll).
set(viq_system_imports ${CMAKE_CURRENT_LIST_DIR}/windows2000_imports.txt)
add_test(NAME viqlib_dll_headers
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
        -DLIBRARY=$<TARGET_FILE:viqlib> -DNAME=viqlib.dll
        -DDEF=${VIQLIB_DEF}
        -DSYSTEM_IMPORTS=${viq_system_imports}
        -DCOMPANION=viqc.dll -DCOMPANION_DEF=${VIQC_DEF}
        "-DCOMPANION_IMPORTS=${viq_codec_companion_calls}"
        -P ${CMAKE_CURRENT_LIST_DIR}/check_pe.cmake)
add_test(NAME viqc_dll_headers
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
        -DLIBRARY=$<TARGET_FILE:viqc> -DNAME=viqc.dll
        -DDEF=${VIQC_DEF}
        -DSYSTEM_IMPORTS=${viq_system_imports}
        -P ${CMAKE_CURRENT_LIST_DIR}/check_pe.cmake)
set_tests_properties(viqlib_dll_headers viqc_dll_headers PROPERTIES LABELS dll_headers)

# Only the headers: the DLLs are reached through LoadLibraryA alone, found
# beside the program as a Windows caller ships them.
add_executable(viq_load_test ${CMAKE_CURRENT_LIST_DIR}/load_test.cpp)
target_include_directories(viq_load_test PRIVATE
    $<TARGET_PROPERTY:viq_headers,INTERFACE_INCLUDE_DIRECTORIES>)
add_dependencies(viq_load_test viqlib viqc)
viq_warnings(viq_load_test)

if(CMAKE_CROSSCOMPILING)
    # Wine as each supported Windows, and what GetVersionExA must then say.
    foreach(system IN ITEMS win2k:5.0 winxp:5.1 win2003:5.2)
        string(REPLACE ":" ";" system ${system})
        list(GET system 0 version)
        list(GET system 1 number)
        viq_wine_command(run ${version})
        add_test(NAME load_viqlib_dll_as_${version}
            COMMAND ${run} $<TARGET_FILE:viq_load_test> ${number})
    endforeach()
else()
    add_test(NAME load_viqlib_dll COMMAND viq_load_test)
endif()
