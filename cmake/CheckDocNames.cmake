# Fails when a format description names, between backticks, a function, type, field or target
# that the sources beside it do not have: a renamed function must be renamed in the text too.
# A name is a backticked run of identifiers joined by "::", optionally followed by an argument
# list; every identifier of it must occur as a whole word in the sources. Other backticked text
# (file names, byte values, formulas) is not a name and is left alone.
# Usage: cmake -DDOC=<file.md> -DSOURCES=<folder> -P CheckDocNames.cmake
if(NOT DOC OR NOT SOURCES)
  message(FATAL_ERROR "DOC and SOURCES must be set")
endif()

file(GLOB_RECURSE _files ${SOURCES}/*.h ${SOURCES}/*.cpp ${SOURCES}/CMakeLists.txt)
set(_text " ")
foreach(_file IN LISTS _files)
  file(READ ${_file} _content)
  string(APPEND _text "${_content} ")
endforeach()

file(READ ${DOC} _doc)
string(REGEX MATCHALL "`[^`\n]+`" _quoted "${_doc}")
list(REMOVE_DUPLICATES _quoted)
set(_missing "")
foreach(_item IN LISTS _quoted)
  string(REGEX REPLACE "^`(.*)`$" "\\1" _item "${_item}")
  if(NOT _item MATCHES "^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(\\(.*\\))?$")
    continue()
  endif()
  string(REGEX REPLACE "\\(.*\\)$" "" _name "${_item}")
  string(REPLACE "::" ";" _parts "${_name}")
  foreach(_part IN LISTS _parts)
    if(NOT _text MATCHES "[^A-Za-z0-9_]${_part}[^A-Za-z0-9_]")
      list(APPEND _missing "${_item}")
      break()
    endif()
  endforeach()
endforeach()

if(_missing)
  list(JOIN _missing "\n  " _list)
  message(FATAL_ERROR "${DOC} names what the sources in ${SOURCES} do not have:\n  ${_list}")
endif()
