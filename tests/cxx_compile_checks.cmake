# SPDX-License-Identifier: BSD-3-Clause
# What kovix.hpp must refuse to compile. Each check is a source built twice:
# as it is, which must fail (WILL_FAIL), and with KOVIX_COMPILE_CHECK_CONTROL,
# the same code written the accepted way, which must build, so that the
# failure is the one the check names. The builds run one at a time in this
# build tree.
set(kovix_compile_checks
  temporary_member_handle temporary_handle handle_arithmetic handle_comparison handle_compared_to_id
  without_exceptions)
if(HDF5_VERSION VERSION_LESS 1.12)
  list(APPEND kovix_compile_checks reference_needs_hdf5_1_12)
endif()
foreach(check IN LISTS kovix_compile_checks)
  foreach(variant fails control)
    set(target kovix_compile_check_${check}_${variant})
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/compile_checks/${check}.cpp)
    target_link_libraries(${target} PRIVATE kovix)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    if(variant STREQUAL "control")
      target_compile_definitions(${target} PRIVATE KOVIX_COMPILE_CHECK_CONTROL)
    elseif(check STREQUAL "without_exceptions")
      target_compile_options(${target} PRIVATE -fno-exceptions)
    endif()
    add_test(NAME cxx.compile_check.${check}.${variant}
      COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${target})
    set_tests_properties(cxx.compile_check.${check}.${variant} PROPERTIES
      RESOURCE_LOCK kovix_compile_checks TIMEOUT 120)
  endforeach()
  set_tests_properties(cxx.compile_check.${check}.fails PROPERTIES WILL_FAIL TRUE)
endforeach()
# That check fails for the reason it names, not for any error.
if(TEST cxx.compile_check.reference_needs_hdf5_1_12.fails)
  set_tests_properties(cxx.compile_check.reference_needs_hdf5_1_12.fails PROPERTIES
    WILL_FAIL FALSE PASS_REGULAR_EXPRESSION "kovix::reference needs HDF5 1\\.12 or later")
endif()

# The header with the other compiler too, when it is there: warning-free in
# C++17 and C++20 under strict flags, over every C++ example.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(KOVIX_OTHER_CXX NAMES clang++)
else()
  find_program(KOVIX_OTHER_CXX NAMES g++)
endif()
if(KOVIX_OTHER_CXX)
  file(GLOB kovix_cxx_examples ${PROJECT_SOURCE_DIR}/examples/*.cpp)
  set(kovix_hdf5_includes)
  foreach(dir IN LISTS HDF5_C_INCLUDE_DIRS HDF5_INCLUDE_DIRS)
    list(APPEND kovix_hdf5_includes -I${dir})
  endforeach()
  foreach(std 17 20)
    add_test(NAME cxx.other_compiler_cxx${std}
      COMMAND ${KOVIX_OTHER_CXX} -std=c++${std} -fsyntax-only -Wall -Wextra -Wpedantic -Werror
              -I${PROJECT_SOURCE_DIR}/include -I${PROJECT_BINARY_DIR}/include ${kovix_hdf5_includes}
              ${kovix_cxx_examples})
  endforeach()
endif()
