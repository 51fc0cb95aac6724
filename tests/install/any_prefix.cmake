# SPDX-License-Identifier: BSD-3-Clause
# kovix built against an HDF5 in a prefix of its own (tests/install/
# any_prefix_check.sh): the installed libraries find it without
# LD_LIBRARY_PATH. Sanitizer builds skip it, as the other install checks do.
if(NOT KOVIX_SANITIZE)
  set(kovix_any_prefix_fortran)
  if(TARGET kovix_fortran)
    set(kovix_any_prefix_fortran ${CMAKE_Fortran_COMPILER} ${KOVIX_HDF5_FORTRAN_LIBRARY_FILE}
        ${KOVIX_HDF5_FORTRAN_INCLUDE_DIR})
    if(KOVIX_HDF5_F90CSTUB)
      list(APPEND kovix_any_prefix_fortran ${KOVIX_HDF5_F90CSTUB})
    endif()
  endif()
  add_test(NAME install.any_hdf5_prefix
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/any_prefix_check.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/any-prefix ${CMAKE_C_COMPILER} ${CMAKE_INSTALL_LIBDIR}
            ${KOVIX_HDF5_LIBRARY_FILE} ${KOVIX_HDF5_INCLUDE_DIR} ${kovix_any_prefix_fortran})
  set_tests_properties(install.any_hdf5_prefix PROPERTIES TIMEOUT 300)
endif()
