# Fails when the library imports an HDF5 function that the fault shim does
# not wrap (gen_fault_shim.py found no prototype for it in the HDF5 headers,
# or the shim is stale).
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE imported
                RESULT_VARIABLE nm_library)
execute_process(COMMAND ${NM} -D --defined-only ${SHIM} OUTPUT_VARIABLE wrapped
                RESULT_VARIABLE nm_shim)
if(NOT nm_library EQUAL 0 OR NOT nm_shim EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY} or ${SHIM}")
endif()
string(REGEX MATCHALL "H5[A-Za-z0-9_]+" imported "${imported}")
string(REGEX MATCHALL " T H5[A-Za-z0-9_]+" wrapped "${wrapped}")
string(REPLACE " T " "" wrapped "${wrapped}")
# The frame's own calls (error stacks, start-up with the notice of HDF5's
# closing, the version check) and data.
set(missing)
foreach(name IN LISTS imported)
  if(name MATCHES "^H5E" OR name MATCHES "_g$" OR name MATCHES "^(H5open|H5check_version|H5atclose|H5FDregister)$")
    continue()
  endif()
  list(FIND wrapped ${name} at)
  if(at EQUAL -1)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "HDF5 functions without a fault-shim wrapper: ${missing}")
endif()
if(NOT imported OR NOT wrapped)
  message(FATAL_ERROR "no HDF5 imports in ${LIBRARY} or no wrappers in ${SHIM}")
endif()
message(STATUS "every injectable HDF5 import of the library is wrapped")
