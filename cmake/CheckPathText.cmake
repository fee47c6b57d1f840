# Fails when the core or a front end turns a path into text any other way than Utf8FromPath
# (platform/path.h): a path's string() reads it in the Windows ANSI code page, so a message, a
# listing or a file holding it loses every character outside that code page there.
# Usage: cmake -DROOT=<source tree> -P CheckPathText.cmake
cmake_policy(SET CMP0007 NEW)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(_folders platform errlog numtext data calc export app_utilities app cli)
set(_files "")
foreach(_folder IN LISTS _folders)
  file(GLOB_RECURSE _found RELATIVE ${ROOT} ${ROOT}/${_folder}/*.h ${ROOT}/${_folder}/*.cpp)
  list(APPEND _files ${_found})
endforeach()
# The one conversion itself.
list(REMOVE_ITEM _files platform/path.cpp)

set(_violations "")
foreach(_file IN LISTS _files)
  file(STRINGS ${ROOT}/${_file} _lines REGEX "\\.(generic_)?(u8)?string\\(\\)")
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    list(APPEND _violations "${_file}: ${_line}")
  endforeach()
endforeach()

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "A path made text without Utf8FromPath:\n  ${_text}")
endif()
message(STATUS "Every path is made text by Utf8FromPath")
