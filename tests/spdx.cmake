# SPDX-License-Identifier: BSD-3-Clause
# Every source file carries its licence line (tools/spdx adds it).
find_package(Python3 QUIET COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME source.licence_lines COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/spdx --check)
elseif("$ENV{CI}" STREQUAL "true")
  add_test(NAME source.licence_lines COMMAND sh -c "echo python3 is needed for tools/spdx; exit 1")
endif()
