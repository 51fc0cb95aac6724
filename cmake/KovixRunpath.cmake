# SPDX-License-Identifier: BSD-3-Clause
# The RUNPATH of an installed library: $ORIGIN, so that the libraries find
# each other beside them under any prefix, and the folders of the HDF5
# libraries it was built with that the loader would not search by itself (a
# Spack or module prefix). A library's RUNPATH serves only what it loads
# itself, so each library names the HDF5 folders of its own dependencies.
function(kovix_install_runpath target)
  set(runpath "$ORIGIN")
  set(system ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES})
  foreach(file IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${file}")
      continue()  # an optional library that was not found
    endif()
    # The folder of the file itself: a link to it may sit elsewhere (Debian
    # keeps libhdf5.so in hdf5/serial/, the library in the system folder).
    file(REAL_PATH "${file}" real)
    get_filename_component(dir "${real}" DIRECTORY)
    if(NOT dir IN_LIST system AND NOT dir IN_LIST runpath)
      list(APPEND runpath "${dir}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${runpath}")
endfunction()
