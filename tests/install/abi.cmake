# SPDX-License-Identifier: BSD-3-Clause
# The ABI of both shared libraries against their baselines in abi/ (made
# with libabigail from a build against Debian 12's serial HDF5 on x86-64;
# HDF5's own types and libraries differ between its versions and builds, so
# other builds are not compared). The libraries' types come from their debug
# information: builds without -g are not compared either. Under CI a missing
# abidiff fails the suite.
set(KOVIX_ABI_HDF5_VERSION 1.10.8)
string(TOUPPER "${CMAKE_BUILD_TYPE}" kovix_abi_config)
set(kovix_abi_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${kovix_abi_config}}")
if(HDF5_VERSION VERSION_EQUAL KOVIX_ABI_HDF5_VERSION AND NOT HDF5_IS_PARALLEL
   AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64"
   AND kovix_abi_flags MATCHES "(^| )-g")
  find_program(KOVIX_ABIDIFF abidiff)
  if(NOT KOVIX_ABIDIFF AND NOT "$ENV{CI}" STREQUAL "true")
    message(STATUS "kovix: abidiff not found (abigail-tools); the ABI is not compared")
  else()
    set(kovix_abi_libraries kovix)
    if(TARGET kovix_fortran)
      list(APPEND kovix_abi_libraries kovix_fortran)
    endif()
    foreach(lib IN LISTS kovix_abi_libraries)
      add_test(NAME abi.lib${lib}
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/abi_check.sh $<TARGET_FILE:${lib}>
                ${PROJECT_SOURCE_DIR}/abi/lib${lib}.abi ${PROJECT_SOURCE_DIR})
    endforeach()
  endif()
endif()
