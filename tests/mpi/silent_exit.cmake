# SPDX-License-Identifier: BSD-3-Clause
# Runs `kovix_mpi_tests exit` under the launcher and fails unless every rank
# exited with status 0 and wrote nothing on its standard error.
# -DLAUNCH=launcher;args;program -DDIR=scratch -DRANKS=n -DVARIANT=finalize|h5close
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${LAUNCH} exit ${DIR} ${VARIANT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the program exited with ${status}")
endif()
math(EXPR last "${RANKS} - 1")
foreach(rank RANGE ${last})
  set(err ${DIR}/stderr.${rank})
  if(NOT EXISTS ${err})
    message(FATAL_ERROR "rank ${rank} left no ${err}")
  endif()
  file(READ ${err} text)
  if(NOT text STREQUAL "")
    message(FATAL_ERROR "rank ${rank} wrote on standard error:\n${text}")
  endif()
endforeach()
