# Installation: header, libraries, Fortran modules, CMake package, pkg-config.
include(CMakePackageConfigHelpers)

install(TARGETS kovix EXPORT kovixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# kovix.hpp and the parts of the C++ interface under include/kovix/, with the
# declarations of the entry points it calls beside kovix.h (the library's
# public header).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp" PATTERN "bindings.h")

set(KOVIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kovix)
set(KOVIX_WITH_FORTRAN OFF)
if(TARGET kovix_fortran)
  set(KOVIX_WITH_FORTRAN ON)
endif()

# The HDF5 that this build uses, recorded in the package: a consumer must get
# the same headers and load the same library (kovixConfig.cmake checks).
kovix_library_file(KOVIX_HDF5_C_LIBRARY hdf5::hdf5)
file(REAL_PATH ${KOVIX_HDF5_C_LIBRARY} KOVIX_HDF5_LIBRARY_FILE)
set(KOVIX_HDF5_VERSION ${HDF5_VERSION})
list(GET HDF5_INCLUDE_DIRS 0 KOVIX_HDF5_INCLUDE_DIR)
# The prefix that HDF5 was installed under: the folder above its include/.
string(REGEX REPLACE "/include(/.*)?$" "" KOVIX_HDF5_ROOT "${KOVIX_HDF5_INCLUDE_DIR}")
set(KOVIX_HDF5_FROM_PACKAGE OFF)
if(HDF5_DIR)
  set(KOVIX_HDF5_FROM_PACKAGE ON)
endif()

install(EXPORT kovixTargets NAMESPACE kovix:: DESTINATION ${KOVIX_CMAKE_DIR})
configure_package_config_file(cmake/kovixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kovixConfig.cmake INSTALL_DESTINATION ${KOVIX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kovixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kovixConfig.cmake ${PROJECT_BINARY_DIR}/kovixConfigVersion.cmake
  DESTINATION ${KOVIX_CMAKE_DIR})

# pkg-config. The prefix is found from the .pc file's own place, so the
# installed tree can be moved.
kovix_pkg_flags(KOVIX_PC_HDF5_CFLAGS KOVIX_PC_HDF5_LIBS ${KOVIX_HDF5_C_LIBRARY}
                ${HDF5_C_INCLUDE_DIRS} ${HDF5_INCLUDE_DIRS})
file(RELATIVE_PATH KOVIX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/kovix.pc.in ${PROJECT_BINARY_DIR}/kovix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kovix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(KOVIX_WITH_FORTRAN)
  configure_file(cmake/kovix_fortran.pc.in ${PROJECT_BINARY_DIR}/kovix_fortran.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/kovix_fortran.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The reference manual (cmake/KovixDocs.cmake), when it is built.
if(KOVIX_DOCS_BUILT)
  set(kovix_man_patterns "")
  foreach(pattern IN LISTS KOVIX_DOCS_MAN_PATTERNS)
    list(APPEND kovix_man_patterns PATTERN ${pattern})
  endforeach()
  install(DIRECTORY ${KOVIX_DOCS_DIR}/man/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
    FILES_MATCHING ${kovix_man_patterns})
  install(DIRECTORY ${KOVIX_DOCS_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html)
endif()
