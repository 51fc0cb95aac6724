# SPDX-License-Identifier: BSD-3-Clause
# kovix builds against an HDF5 configured without its deprecated symbols.
# Such an HDF5's headers are the same files as this one's but for
# H5pubconf.h, which defines H5_NO_DEPRECATED_SYMBOLS and no older default
# API: a copy of this HDF5's headers with that one file changed stands in
# for it. Every C and C++ source of the library, the binding's C stubs, the
# test programs and the examples is compiled against the copy (syntax only,
# nothing is linked). A probe that calls a deprecated function must fail to
# compile against the copy and compile against the real headers. Included
# after the other test modules, whose targets it compiles again.
set(kovix_pubconf)
foreach(dir IN LISTS HDF5_C_INCLUDE_DIRS HDF5_INCLUDE_DIRS)
  if(EXISTS ${dir}/H5pubconf.h)
    set(kovix_pubconf ${dir}/H5pubconf.h)
    break()
  endif()
endforeach()
file(READ ${kovix_pubconf} kovix_pubconf_text)
if(NOT kovix_pubconf_text MATCHES "/\\* #undef H5_NO_DEPRECATED_SYMBOLS \\*/")
  message(STATUS "kovix: HDF5's H5pubconf.h has no H5_NO_DEPRECATED_SYMBOLS to set; "
                 "the build without deprecated symbols is not checked")
  return()
endif()
set(KOVIX_NO_DEPRECATED_HEADERS ${CMAKE_CURRENT_BINARY_DIR}/hdf5-no-deprecated)
get_filename_component(kovix_hdf5_headers ${kovix_pubconf} DIRECTORY)
file(GLOB kovix_headers ${kovix_hdf5_headers}/*.h)
file(COPY ${kovix_headers} DESTINATION ${KOVIX_NO_DEPRECATED_HEADERS})
string(REPLACE "/* #undef H5_NO_DEPRECATED_SYMBOLS */" "#define H5_NO_DEPRECATED_SYMBOLS 1"
       kovix_pubconf_text "${kovix_pubconf_text}")
string(REGEX REPLACE "#define (H5_USE_1[68]_API_DEFAULT) 1" "/* #undef \\1 */"
       kovix_pubconf_text "${kovix_pubconf_text}")
file(WRITE ${KOVIX_NO_DEPRECATED_HEADERS}/H5pubconf.h "${kovix_pubconf_text}")

# An object library that compiles the C and C++ sources of `target` as the
# target does, against the copy first.
set(kovix_no_deprecated_targets)
function(kovix_no_deprecated_copy target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(kept)
  foreach(src IN LISTS sources)
    if(NOT IS_ABSOLUTE ${src})
      set(src ${dir}/${src})
    endif()
    if(src MATCHES "\\.(c|cpp)$")
      list(APPEND kept ${src})
    endif()
  endforeach()
  if(NOT kept)
    return()  # Fortran only
  endif()
  set(copy ${target}_no_deprecated)
  add_library(${copy} OBJECT EXCLUDE_FROM_ALL ${kept})
  foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES LINK_LIBRARIES C_STANDARD
               CXX_STANDARD COMPILE_FEATURES)
    get_target_property(value ${target} ${prop})
    if(prop STREQUAL "LINK_LIBRARIES")
      # Imported targets of another folder (hdf5::hdf5_fortran of fortran/)
      # are not seen here; the copy of HDF5's headers holds theirs.
      set(seen)
      foreach(lib IN LISTS value)
        if(TARGET ${lib} OR NOT lib MATCHES "::")
          list(APPEND seen ${lib})
        endif()
      endforeach()
      set(value ${seen})
    endif()
    if(value)
      set_property(TARGET ${copy} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  target_include_directories(${copy} BEFORE PRIVATE ${KOVIX_NO_DEPRECATED_HEADERS})
  target_compile_options(${copy} PRIVATE -fsyntax-only)
  set(kovix_no_deprecated_targets ${kovix_no_deprecated_targets} ${copy} PARENT_SCOPE)
endfunction()

set(kovix_example_targets)
if(KOVIX_BUILD_EXAMPLES)
  get_property(kovix_example_targets DIRECTORY ${PROJECT_SOURCE_DIR}/examples PROPERTY BUILDSYSTEM_TARGETS)
endif()
foreach(target kovix kovix_fortran kovix_test_support kovix_tests kovix_first_call kovix_restart_call
               kovix_cxx_thread_tests kovix_cxx20_tests kovix_fault_tests
               kovix_fortran_test_support kovix_fortran_printing ${kovix_example_targets})
  if(TARGET ${target})
    kovix_no_deprecated_copy(${target})
  endif()
endforeach()
add_custom_target(kovix_check_no_deprecated)
add_dependencies(kovix_check_no_deprecated ${kovix_no_deprecated_targets})
add_test(NAME hdf5.no_deprecated_symbols
  COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target kovix_check_no_deprecated)
set_tests_properties(hdf5.no_deprecated_symbols PROPERTIES RESOURCE_LOCK kovix_compile_checks TIMEOUT 600)

foreach(variant hidden declared)
  set(probe kovix_no_deprecated_probe_${variant})
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/no_deprecated/probe.c)
  target_link_libraries(${probe} PRIVATE kovix)  # HDF5, and MPI where HDF5 is parallel
  if(variant STREQUAL "hidden")
    target_include_directories(${probe} BEFORE PRIVATE ${KOVIX_NO_DEPRECATED_HEADERS})
  endif()
  target_compile_options(${probe} PRIVATE -fsyntax-only -Werror=implicit-function-declaration)
  add_test(NAME hdf5.no_deprecated_probe_${variant}
    COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${probe})
  set_tests_properties(hdf5.no_deprecated_probe_${variant} PROPERTIES RESOURCE_LOCK kovix_compile_checks)
endforeach()
set_tests_properties(hdf5.no_deprecated_probe_hidden PROPERTIES WILL_FAIL TRUE)
