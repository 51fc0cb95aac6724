# SPDX-License-Identifier: BSD-3-Clause
# cmake -DMAN_DIR=<folder> -P man_fonts.cmake
# Doxygen sets code in font C, which terminals (groff's tty devices) do not
# have, so groff would warn on every page; man pages set code in bold.
file(GLOB pages "${MAN_DIR}/*.3")
foreach(page IN LISTS pages)
  file(READ "${page}" text)
  string(REPLACE "\\fC" "\\fB" fixed "${text}")
  if(NOT fixed STREQUAL text)
    file(WRITE "${page}" "${fixed}")
  endif()
endforeach()
