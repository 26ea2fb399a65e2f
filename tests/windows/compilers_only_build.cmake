# SPDX-License-Identifier: MIT
# Configures and builds the shipped images (the DLLs and viqmsg.exe) into
# BINARY_DIR with TOOLCHAIN_FILE, from scratch.
#
# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -DTOOLCHAIN_FILE=...
#       -DBUILD_TYPE=... -P compilers_only_build.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ViqRun.cmake)

file(REMOVE_RECURSE ${BINARY_DIR})
viq_run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DVIQ_BUILD_TESTS=OFF -DVIQ_BUILD_EXAMPLES=OFF)
viq_run(${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel 3 --target viqlib viqc viqmsg)
