# SPDX-License-Identifier: MIT
# The Windows install tree as a Windows developer takes it: its layout, and
# programs built against it by Visual C++ (clang in MSVC mode and lld-link
# standing in) and by mingw-w64, run under Wine as the oldest Windows the
# build serves (2000 for 32-bit programs, XP x64 for 64-bit ones).
if(NOT VIQ_INSTALL)
    return()
endif()
find_package(PkgConfig REQUIRED)

set(viq_package_work ${CMAKE_CURRENT_BINARY_DIR}/windows_package)
set(viq_check_windows_package ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DPREFIX=${viq_package_work}/prefix
    -DWORK_DIR=${viq_package_work}
    -DVIQLIB_DEF=${VIQLIB_DEF}
    -DVIQC_DEF=${VIQC_DEF}
    -DMSVC_DIR=${CMAKE_CURRENT_LIST_DIR}/msvc
    -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}/dll_consumer
    -DGENERATOR=${CMAKE_GENERATOR}
    -DTOOLCHAIN_FILE=${viq_compilers_only_toolchain}
    -DCROSS_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DMSVC_TARGET=${viq_msvc_target}
    -DMSVC_MACHINE=${VIQ_MSVC_MACHINE}
    -DC_COMPILER=${CMAKE_C_COMPILER}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DPKG_CONFIG=${PKG_CONFIG_EXECUTABLE}
    -DCLANG=${VIQ_CLANG}
    -DLLD_LINK=${VIQ_LLD_LINK}
    -DDLLTOOL=${VIQ_LLVM_DLLTOOL})
foreach(step IN ITEMS install msvc msvc_cmake mingw)
    add_test(NAME windows_package_${step}
        COMMAND ${viq_check_windows_package} -DSTEP=${step}
            -P ${CMAKE_CURRENT_LIST_DIR}/check_windows_package.cmake)
endforeach()
set_tests_properties(windows_package_install PROPERTIES FIXTURES_SETUP viq_windows_package
    RESOURCE_LOCK viq_build_install)
set_tests_properties(windows_package_msvc windows_package_msvc_cmake windows_package_mingw
    PROPERTIES FIXTURES_REQUIRED viq_windows_package)
set_tests_properties(windows_package_msvc PROPERTIES FIXTURES_SETUP viq_msvc_consumers)
set_tests_properties(windows_package_msvc_cmake PROPERTIES FIXTURES_SETUP viq_msvc_cmake_consumer)
set_tests_properties(windows_package_mingw PROPERTIES FIXTURES_SETUP viq_mingw_consumers)

viq_wine_command(viq_run_as_oldest ${VIQ_WINE_VERSION})
foreach(way IN ITEMS plain dllimport load)
    add_test(NAME msvc_consumer_${way}
        COMMAND ${viq_run_as_oldest} ${viq_package_work}/msvc/${way}/consumer.exe)
    set_tests_properties(msvc_consumer_${way} PROPERTIES FIXTURES_REQUIRED viq_msvc_consumers)
    viq_wine_tests(${VIQ_WINE_VERSION} msvc_consumer_${way})
endforeach()
add_test(NAME msvc_cmake_consumer
    COMMAND ${viq_run_as_oldest} ${viq_package_work}/msvc_cmake/build/consumer.exe)
set_tests_properties(msvc_cmake_consumer PROPERTIES FIXTURES_REQUIRED viq_msvc_cmake_consumer)
viq_wine_tests(${VIQ_WINE_VERSION} msvc_cmake_consumer)
foreach(way IN ITEMS find_package pkg_config)
    add_test(NAME mingw_dllimport_consumer_${way}
        COMMAND ${viq_run_as_oldest} ${viq_package_work}/mingw/${way}/dll_consumer.exe)
    add_test(NAME mingw_cpp_consumer_${way}
        COMMAND ${viq_run_as_oldest} ${viq_package_work}/mingw/${way}/dll_consumer_cpp.exe)
    set_tests_properties(mingw_dllimport_consumer_${way} mingw_cpp_consumer_${way} PROPERTIES
        FIXTURES_REQUIRED viq_mingw_consumers)
    viq_wine_tests(${VIQ_WINE_VERSION} mingw_dllimport_consumer_${way} mingw_cpp_consumer_${way})
endforeach()

# The installed HTML manual, the ZIP's doc\, read as a browser follows it,
# for the kind of ZIP that cmake/ViqManual.cmake rendered it for.
if(TARGET viq_manual_html)
    add_test(NAME windows_manual_html
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/release/check_html.py
            ${viq_package_work}/prefix/doc ${viq_zip_kind})
    set_tests_properties(windows_manual_html PROPERTIES FIXTURES_REQUIRED viq_windows_package)
endif()
