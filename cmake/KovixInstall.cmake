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

# pkg-config: the HDF5 flags are written out, since not every system ships
# an hdf5.pc.
function(kovix_pkg_flags out_cflags out_libs libraries)
  set(cflags "")
  foreach(dir IN LISTS HDF5_C_INCLUDE_DIRS HDF5_INCLUDE_DIRS)
    list(APPEND cflags "-I${dir}")
  endforeach()
  list(REMOVE_DUPLICATES cflags)
  list(JOIN cflags " " cflags)
  list(JOIN libraries " " libs)
  set(${out_cflags} "${cflags}" PARENT_SCOPE)
  set(${out_libs} "${libs}" PARENT_SCOPE)
endfunction()
kovix_pkg_flags(KOVIX_PC_HDF5_CFLAGS KOVIX_PC_HDF5_LIBS "${HDF5_C_LIBRARIES}")
configure_file(cmake/kovix.pc.in ${PROJECT_BINARY_DIR}/kovix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kovix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(KOVIX_WITH_FORTRAN AND EXISTS ${PROJECT_SOURCE_DIR}/cmake/kovix_fortran.pc.in)
  configure_file(cmake/kovix_fortran.pc.in ${PROJECT_BINARY_DIR}/kovix_fortran.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/kovix_fortran.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
