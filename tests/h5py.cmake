# SPDX-License-Identifier: BSD-3-Clause
# h5py reads what kovix writes: references of the older kinds made directly
# (h5py.old_kinds) and converted from the newer kind (h5py.converted, HDF5
# 1.12 and later). Each runs in a scratch folder of its own, where a python3
# with h5py and numpy is found (Debian: python3-h5py), the system's first.
find_program(KOVIX_H5PY_PYTHON python3 HINTS /usr/bin DOC "python3 with h5py, for the h5py tests")
set(kovix_h5py_missing 1)
if(KOVIX_H5PY_PYTHON)
  execute_process(COMMAND ${KOVIX_H5PY_PYTHON} -c "import h5py, numpy"
                  RESULT_VARIABLE kovix_h5py_missing OUTPUT_QUIET ERROR_QUIET)
endif()

if(kovix_h5py_missing)
  message(STATUS "kovix: h5py tests skipped: no python3 with h5py and numpy (Debian: python3-h5py)")
else()
  add_executable(kovix_h5py_writer h5py/writer.cpp)
  target_link_libraries(kovix_h5py_writer PRIVATE kovix)
  kovix_warnings(kovix_h5py_writer)
  set(kovix_h5py_modes old)
  if(HDF5_VERSION VERSION_GREATER_EQUAL 1.12)
    list(APPEND kovix_h5py_modes converted)
  else()
    message(STATUS "kovix: h5py.converted skipped: HDF5 ${HDF5_VERSION} has no references of the newer kind")
  endif()
  foreach(mode IN LISTS kovix_h5py_modes)
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/h5py-scratch/${mode})
    file(MAKE_DIRECTORY ${scratch})
    set(name ${mode})
    if(mode STREQUAL "old")
      set(name old_kinds)
    endif()
    add_test(NAME h5py.${name}
      COMMAND ${KOVIX_H5PY_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/h5py/read_references.py
              $<TARGET_FILE:kovix_h5py_writer> ${mode} ${scratch})
    set_tests_properties(h5py.${name} PROPERTIES TIMEOUT 120)
  endforeach()
endif()
