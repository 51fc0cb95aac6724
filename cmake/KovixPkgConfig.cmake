# SPDX-License-Identifier: BSD-3-Clause
# Flags of an HDF5 library for a .pc file. They are written out, since not
# every system ships an hdf5.pc; HDF5's shared libraries bring their own
# dependencies, so a consumer links only `library` itself.
function(kovix_pkg_flags out_cflags out_libs library)
  set(cflags "")
  foreach(dir IN LISTS ARGN)
    list(APPEND cflags "-I${dir}")
  endforeach()
  list(REMOVE_DUPLICATES cflags)
  list(JOIN cflags " " cflags)
  get_filename_component(dir ${library} DIRECTORY)
  get_filename_component(name ${library} NAME_WE)
  string(REGEX REPLACE "^lib" "" name ${name})
  set(${out_cflags} "${cflags}" PARENT_SCOPE)
  set(${out_libs} "-L${dir} -l${name}" PARENT_SCOPE)
endfunction()

# The file of an imported HDF5 library target. FindHDF5 makes hdf5::hdf5 and
# hdf5::hdf5_fortran with their files as locations, whether it asked HDF5's
# compiler wrappers or a CMake-built HDF5's own package (whose library lists
# hold target names instead of files).
function(kovix_library_file out target)
  get_target_property(file ${target} IMPORTED_LOCATION)
  if(NOT file)
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(config IN LISTS configs)
      get_target_property(file ${target} IMPORTED_LOCATION_${config})
      if(file)
        break()
      endif()
    endforeach()
  endif()
  if(NOT file)
    message(FATAL_ERROR "kovix: no library file for ${target}")
  endif()
  set(${out} "${file}" PARENT_SCOPE)
endfunction()
