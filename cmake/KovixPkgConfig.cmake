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
