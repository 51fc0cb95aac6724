# SPDX-License-Identifier: BSD-3-Clause
# The installed package holds on to the HDF5 that kovix was built with: a
# second HDF5 on the consumer's search path is passed over, one that the
# consumer asks for stops find_package(kovix) with both named, the .pc files
# name it, and the installed flags need no HDF5 API-version macro.
if(NOT KOVIX_SANITIZE)
  add_test(NAME install.hdf5_of_the_build
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_hdf5_check.sh ${PROJECT_BINARY_DIR}
            ${KOVIX_CONSUMERS}/consumer ${CMAKE_CURRENT_BINARY_DIR}/install-check-hdf5
            ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${CMAKE_INSTALL_LIBDIR}
            ${KOVIX_HDF5_VERSION} ${KOVIX_HDF5_LIBRARY_FILE} ${KOVIX_HDF5_INCLUDE_DIR})
  set_tests_properties(install.hdf5_of_the_build PROPERTIES TIMEOUT 300 RESOURCE_LOCK install)
endif()
