# SPDX-License-Identifier: BSD-3-Clause
# The installed package serves a Fortran project outside the tree, through
# CMake and through pkg-config. Sanitizer builds skip it, as the C consumer
# does.
if(TARGET kovix_fortran AND NOT KOVIX_SANITIZE)
  add_test(NAME install.consumer_fortran
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_fortran_check.sh ${PROJECT_BINARY_DIR}
            ${KOVIX_CONSUMERS}/consumer_fortran
            ${CMAKE_CURRENT_BINARY_DIR}/install-check-fortran
            ${CMAKE_C_COMPILER} ${CMAKE_Fortran_COMPILER} ${CMAKE_INSTALL_LIBDIR})
  set_tests_properties(install.consumer_fortran PROPERTIES TIMEOUT 300 RESOURCE_LOCK install)
endif()

if(TARGET kovix_fortran)
  add_test(NAME exports.fortran_binding
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/exports_fortran_check.sh $<TARGET_FILE:kovix_fortran>)
endif()
