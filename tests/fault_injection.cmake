# SPDX-License-Identifier: BSD-3-Clause
# Fault injection: a copy of the library whose allocator asks the fault shim,
# and a runner that loads the shim before libhdf5 so that it interposes every
# HDF5 function the library calls (see support/fault_shim.h).
option(KOVIX_FAULT_INJECTION "Build the fault-injecting copy of the library and its tests" ON)

if(KOVIX_FAULT_INJECTION)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND OR NOT CMAKE_NM)
    message(STATUS "kovix: no python3 or nm found; the fault-injection tests are not built")
    set(KOVIX_FAULT_INJECTION OFF)
  endif()
endif()

if(KOVIX_FAULT_INJECTION)
  # The shim's wrappers follow the HDF5 that this build uses: <hdf5.h> run
  # through the preprocessor with HDF5's own flags (the "object" of this
  # library is that text), and the HDF5 functions that libkovix imports.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/hdf5_api.c "#include <hdf5.h>\n")
  add_library(kovix_hdf5_api OBJECT ${CMAKE_CURRENT_BINARY_DIR}/hdf5_api.c)
  target_link_libraries(kovix_hdf5_api PRIVATE hdf5::hdf5)
  target_compile_options(kovix_hdf5_api PRIVATE -E -P)
  set(_wrappers ${CMAKE_CURRENT_BINARY_DIR}/shim/fault_shim_wrappers.inc)
  add_custom_command(OUTPUT ${_wrappers}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/shim
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/support/gen_fault_shim.py
            ${CMAKE_NM} $<TARGET_FILE:kovix> $<TARGET_OBJECTS:kovix_hdf5_api> ${_wrappers}
    DEPENDS kovix kovix_hdf5_api $<TARGET_OBJECTS:kovix_hdf5_api>
            ${CMAKE_CURRENT_SOURCE_DIR}/support/gen_fault_shim.py
    COMMENT "Generating the fault shim's HDF5 wrappers"
    VERBATIM)

  add_library(kovix_fault_shim SHARED support/fault_shim.cpp ${_wrappers})
  target_include_directories(kovix_fault_shim PUBLIC support PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/shim)
  target_link_libraries(kovix_fault_shim PRIVATE hdf5::hdf5 ${CMAKE_DL_LIBS})
  kovix_warnings(kovix_fault_shim)

  # kovix_faulty: the same sources, options, file-name mapping and version
  # script as kovix, taken from that target so that the copies never drift.
  get_target_property(_kovix_dir kovix SOURCE_DIR)
  get_target_property(_kovix_sources kovix SOURCES)
  set(_faulty_sources)
  foreach(src IN LISTS _kovix_sources)
    if(IS_ABSOLUTE ${src})
      list(APPEND _faulty_sources ${src})
    else()
      list(APPEND _faulty_sources ${_kovix_dir}/${src})
    endif()
  endforeach()
  add_library(kovix_faulty SHARED ${_faulty_sources})
  foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES LINK_OPTIONS LINK_DEPENDS
               LINK_LIBRARIES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_LIBRARIES
               CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(_value kovix ${prop})
    if(_value)
      set_property(TARGET kovix_faulty PROPERTY ${prop} "${_value}")
    endif()
  endforeach()
  target_compile_definitions(kovix_faulty PRIVATE KOVIX_FAULT_INJECTION)
  target_link_libraries(kovix_faulty PRIVATE kovix_fault_shim)

  # The shared test support, built again against the faulty library.
  get_target_property(_support_sources kovix_test_support SOURCES)
  add_library(kovix_fault_support STATIC ${_support_sources} support/fault_engine.cpp)
  target_include_directories(kovix_fault_support PUBLIC support)
  target_link_libraries(kovix_fault_support PUBLIC kovix_fault_shim kovix_faulty GTest::gtest
                        hdf5::hdf5)
  kovix_warnings(kovix_fault_support)

  # The shim comes first, so that it precedes libhdf5 in the lookup order.
  add_executable(kovix_fault_tests fault_injection_test.cpp)
  target_link_libraries(kovix_fault_tests PRIVATE kovix_fault_shim kovix_fault_support
                        GTest::gtest_main)
  kovix_warnings(kovix_fault_tests)
  gtest_discover_tests(kovix_fault_tests TEST_PREFIX "fault." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)

  # The Fortran binding's C stubs over the faulty library, when the binding is
  # built: they are failed through the library they call.
  if(TARGET kovix_fortran)
    find_package(HDF5 COMPONENTS C Fortran)
    get_target_property(_fortran_dir kovix_fortran SOURCE_DIR)
    add_library(kovix_fortran_faulty SHARED ${_fortran_dir}/kovix_stubs.c)
    target_include_directories(kovix_fortran_faulty PRIVATE ${_kovix_dir})
    set_target_properties(kovix_fortran_faulty PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET hidden)
    target_link_libraries(kovix_fortran_faulty PUBLIC kovix_faulty hdf5::hdf5_fortran hdf5::hdf5)
    if(KOVIX_HDF5_F90CSTUB)
      target_link_libraries(kovix_fortran_faulty PUBLIC ${KOVIX_HDF5_F90CSTUB})
    endif()
    target_link_libraries(kovix_fault_tests PRIVATE kovix_fortran_faulty)
    target_compile_definitions(kovix_fault_tests PRIVATE KOVIX_FAULT_STUBS)
    target_include_directories(kovix_fault_tests PRIVATE ${_fortran_dir})
  endif()

  # Every HDF5 function that the library imports, apart from the frame's
  # error-stack calls, must have a wrapper in the shim.
  add_test(NAME fault.ShimCoversTheLibrary
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:kovix_faulty>
                   -DSHIM=$<TARGET_FILE:kovix_fault_shim> -P ${CMAKE_CURRENT_SOURCE_DIR}/support/shim_coverage.cmake)
endif()
