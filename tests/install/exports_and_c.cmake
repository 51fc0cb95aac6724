# SPDX-License-Identifier: BSD-3-Clause
# The installed package serves a project outside the tree. Sanitizer builds
# skip it: their libraries need the sanitizer runtime in every consumer.
if(NOT KOVIX_SANITIZE)
  add_test(NAME install.consumer
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_check.sh ${PROJECT_BINARY_DIR}
            ${KOVIX_CONSUMERS}/consumer ${CMAKE_CURRENT_BINARY_DIR}/install-check
            ${CMAKE_C_COMPILER} ${CMAKE_INSTALL_LIBDIR} ${PROJECT_VERSION})
  set_tests_properties(install.consumer PROPERTIES TIMEOUT 300 RESOURCE_LOCK install)
endif()

# The shared library exports exactly the C API: no internal routine, no C++
# symbol.
add_test(NAME exports.exactly_the_c_api
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/exports_check.sh $<TARGET_FILE:kovix> ${HDF5_VERSION})
