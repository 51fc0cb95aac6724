# SPDX-License-Identifier: BSD-3-Clause
# Fortran programs that call the binding through its modules, one CTest test
# each (fortran.<name>); each runs in a scratch folder of its own.
if(TARGET kovix_fortran)
  enable_language(Fortran)

  add_library(kovix_fortran_test_support STATIC fortran/test_support.f90 fortran/capture.cpp
              support/diagnostics.cpp)
  set_target_properties(kovix_fortran_test_support PROPERTIES
    Fortran_MODULE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fortran-modules)
  target_include_directories(kovix_fortran_test_support PUBLIC
    ${CMAKE_CURRENT_BINARY_DIR}/fortran-modules)
  target_include_directories(kovix_fortran_test_support PRIVATE support)
  target_link_libraries(kovix_fortran_test_support PUBLIC kovix_fortran)
  if(KOVIX_SANITIZE)
    target_compile_options(kovix_fortran_test_support PUBLIC
      $<$<COMPILE_LANGUAGE:Fortran>:-fcheck=bounds>)
  endif()

  file(GLOB KOVIX_FORTRAN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fortran/*_test.f90)
  foreach(source IN LISTS KOVIX_FORTRAN_TESTS)
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    add_executable(fortran_${name}_test ${source})
    target_link_libraries(fortran_${name}_test PRIVATE kovix_fortran_test_support)
    target_compile_options(fortran_${name}_test PRIVATE -Wall -Wno-c-binding-type)
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fortran-scratch/${name})
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME fortran.${name} COMMAND fortran_${name}_test WORKING_DIRECTORY ${scratch})
    set_tests_properties(fortran.${name} PROPERTIES TIMEOUT 120)
  endforeach()

  # The stubs called from C++, for what a Fortran program cannot set up: a
  # printer of HDF5's 1.6 interface, a kovix error handler.
  add_executable(kovix_fortran_printing fortran/printing_test.cpp)
  target_link_libraries(kovix_fortran_printing PRIVATE kovix_fortran kovix_test_support
                        GTest::gtest_main)
  target_include_directories(kovix_fortran_printing PRIVATE ${PROJECT_SOURCE_DIR}/fortran)
  kovix_warnings(kovix_fortran_printing)
  gtest_discover_tests(kovix_fortran_printing TEST_PREFIX "fortran.")
endif()
