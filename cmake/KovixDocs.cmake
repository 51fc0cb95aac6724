# SPDX-License-Identifier: BSD-3-Clause
# The reference manual: HTML and man pages (section 3) made by Doxygen from
# the public headers and the Fortran modules (doc/Doxyfile.in). Skipped, with
# a message, when Doxygen is missing.
option(KOVIX_BUILD_DOCS "Build the reference manual (needs doxygen)" ${KOVIX_TOP_LEVEL})
if(NOT KOVIX_BUILD_DOCS)
  return()
endif()
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  message(STATUS "kovix: doxygen not found; the reference manual is not built")
  return()
endif()

# Globs, so that headers and modules added later are documented too.
file(GLOB kovix_docs_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/kovix.h
  ${PROJECT_SOURCE_DIR}/include/kovix.hpp
  ${PROJECT_SOURCE_DIR}/include/kovix/*.hpp
  ${PROJECT_SOURCE_DIR}/fortran/*.f90)
list(APPEND kovix_docs_sources ${PROJECT_SOURCE_DIR}/doc/manual.md ${PROJECT_SOURCE_DIR}/doc/namespace.dox)
set(KOVIX_DOCS_DIR ${PROJECT_BINARY_DIR}/doc)
list(JOIN kovix_docs_sources " " KOVIX_DOCS_INPUT)
configure_file(${PROJECT_SOURCE_DIR}/doc/Doxyfile.in ${KOVIX_DOCS_DIR}/Doxyfile @ONLY)

set(kovix_docs_stamp ${KOVIX_DOCS_DIR}/docs.stamp)
add_custom_command(OUTPUT ${kovix_docs_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KOVIX_DOCS_DIR}/html ${KOVIX_DOCS_DIR}/man
  COMMAND Doxygen::doxygen ${KOVIX_DOCS_DIR}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -DMAN_DIR=${KOVIX_DOCS_DIR}/man/man3 -P ${PROJECT_SOURCE_DIR}/doc/man_fonts.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${kovix_docs_stamp}
  DEPENDS ${kovix_docs_sources} ${KOVIX_DOCS_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/doc/man_fonts.cmake
  WORKING_DIRECTORY ${KOVIX_DOCS_DIR}
  COMMENT "Building the reference manual with Doxygen"
  VERBATIM)
add_custom_target(kovix_docs ALL DEPENDS ${kovix_docs_stamp})

# Man pages to install: the page of kovix.h and one link page per C function
# and variable, the C++ namespace and class pages, the Fortran modules and
# procedures. Doxygen's link pages for C++ members carry bare names (error.3,
# get.3, path.3) that would clash with other packages' pages.
set(KOVIX_DOCS_MAN_PATTERNS "kovix.h.3" "kovix.hpp.3" "kovix.3" "kovix_*.3" "QVAB*.3" "QVAD*.3"
    "qvab*.3" "qvad*.3" "H5HL_ERR_CLS_g.3" "H5E_HL_g.3")
set(KOVIX_DOCS_BUILT ON)

# The checks of the manual: no documented function with an undocumented
# parameter, and a man page for every name the library exports.
if(KOVIX_BUILD_TESTS)
  add_test(NAME docs.parameters
    COMMAND ${CMAKE_COMMAND} -DLOG=${KOVIX_DOCS_DIR}/warnings.log
            -P ${PROJECT_SOURCE_DIR}/doc/check_parameters.cmake)
  add_test(NAME docs.man_page_per_export
    COMMAND ${CMAKE_COMMAND} -DVERSION_SCRIPT=${PROJECT_SOURCE_DIR}/src/kovix.map
            -DMAN_DIR=${KOVIX_DOCS_DIR}/man/man3 -P ${PROJECT_SOURCE_DIR}/doc/check_man_pages.cmake)
endif()
