# SPDX-License-Identifier: BSD-3-Clause
# cmake -DLOG=<Doxygen's warning log> -P check_parameters.cmake
# Fails when Doxygen found a documented function with an undocumented
# parameter, or an @param that names no parameter.
file(STRINGS "${LOG}" warnings REGEX
     "warning: .*(parameters? of member .* (is|are) not|(argument|parameter) '.*' of command @param|following parameters? of .* (is|are) not documented)")
foreach(warning IN LISTS warnings)
  message("${warning}")
endforeach()
list(LENGTH warnings count)
if(count GREATER 0)
  message(FATAL_ERROR "${count} warning(s) about undocumented parameters in ${LOG}")
endif()
