# Installation: header, libraries, Fortran modules, CMake package, pkg-config.
include(CMakePackageConfigHelpers)

install(TARGETS kovix EXPORT kovixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(extra_header kovix.hpp)
  if(EXISTS ${PROJECT_SOURCE_DIR}/include/${extra_header})
    install(FILES ${PROJECT_SOURCE_DIR}/include/${extra_header}
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endforeach()

set(KOVIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kovix)
set(KOVIX_WITH_FORTRAN OFF)
if(TARGET kovix_fortran)
  set(KOVIX_WITH_FORTRAN ON)
endif()

install(EXPORT kovixTargets NAMESPACE kovix:: DESTINATION ${KOVIX_CMAKE_DIR})
configure_package_config_file(cmake/kovixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kovixConfig.cmake INSTALL_DESTINATION ${KOVIX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kovixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kovixConfig.cmake ${PROJECT_BINARY_DIR}/kovixConfigVersion.cmake
  DESTINATION ${KOVIX_CMAKE_DIR})

# pkg-config. The HDF5 flags are written out, since not every system ships
# an hdf5.pc; HDF5's shared library brings its own dependencies, so the
# consumer links only that one. The prefix is found from the .pc file's own
# place, so the installed tree can be moved.
function(kovix_pkg_flags out_cflags out_libs library)
  set(cflags "")
  foreach(dir IN LISTS HDF5_C_INCLUDE_DIRS HDF5_INCLUDE_DIRS)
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
list(GET HDF5_C_LIBRARIES 0 KOVIX_HDF5_C_LIBRARY)
kovix_pkg_flags(KOVIX_PC_HDF5_CFLAGS KOVIX_PC_HDF5_LIBS ${KOVIX_HDF5_C_LIBRARY})
file(RELATIVE_PATH KOVIX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/kovix.pc.in ${PROJECT_BINARY_DIR}/kovix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kovix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(KOVIX_WITH_FORTRAN AND EXISTS ${PROJECT_SOURCE_DIR}/cmake/kovix_fortran.pc.in)
  configure_file(cmake/kovix_fortran.pc.in ${PROJECT_BINARY_DIR}/kovix_fortran.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/kovix_fortran.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
