# SPDX-License-Identifier: BSD-3-Clause
# cmake -DMAN_DIR=<folder> -P man_fonts.cmake
# Doxygen sets code in font C, which terminals (groff's tty devices) do not
# have, so groff would warn on every page; man pages set code in bold. A
# class template's name is written "name< T >", with blanks that make the
# NAME line unreadable to the whatis indexer (lexgrog): written "name<T>".
file(GLOB pages "${MAN_DIR}/*.3")
foreach(page IN LISTS pages)
  file(READ "${page}" text)
  string(REPLACE "\\fC" "\\fB" fixed "${text}")
  string(REGEX REPLACE "\n\\.SH NAME\n([^ \n<]+)< ([A-Za-z0-9_, ]+) > \\\\-" "\n.SH NAME\n\\1<\\2> \\\\-" fixed "${fixed}")
  if(NOT fixed STREQUAL text)
    file(WRITE "${page}" "${fixed}")
  endif()
endforeach()
