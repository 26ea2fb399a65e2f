# Windows programs of a cross-build run under Wine, each Windows version in a
# Wine prefix of its own under the build tree, made on first use and kept.
#
# After this file, every test program defined in this directory runs under
# Wine reporting itself as Windows 2000, through wine_run.sh, and
# viq_wine_command(<var> <version>) gives the command line that runs a
# program as another version.

if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 VIQ_WINE_PROGRAM)
else()
    message(WARNING "No CMAKE_CROSSCOMPILING_EMULATOR: the tests run the Windows "
        "programs with `wine` from PATH, and fail without it")
    set(VIQ_WINE_PROGRAM wine)
endif()
set(VIQ_WINE_PREFIXES ${PROJECT_BINARY_DIR}/wine)

function(viq_wine_command out version)
    set(${out} sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine_run.sh
        ${VIQ_WINE_PROGRAM} ${VIQ_WINE_PREFIXES}/${version} ${version} PARENT_SCOPE)
endfunction()

# The targets defined from here on take this as their emulator, for running
# and for listing the GoogleTest cases alike.
viq_wine_command(CMAKE_CROSSCOMPILING_EMULATOR win2k)

# Listing the cases may have to make the prefix first.
set(VIQ_GTEST_DISCOVERY DISCOVERY_TIMEOUT 300)
