# Fails when a layer of the core includes a header of a layer above it. Layers, lowest first:
# platform, errlog, numtext, data/paradox, data, calc, export, util, then the front ends app and
# cli. Tests, benchmarks, fuzz targets and tools may include any layer.
# Usage: cmake -DROOT=<source tree> -P CheckLayers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(_layers platform errlog numtext data/paradox data calc export util app cli)

# Rank of the layer a path (relative to ROOT, or as written in an #include) belongs to; -1 for
# none. data/paradox is tried before data.
function(_layer_rank path out)
  set(_rank -1)
  set(_i 0)
  foreach(_layer IN LISTS _layers)
    if(_rank EQUAL -1 AND path MATCHES "^${_layer}/")
      set(_rank ${_i})
    endif()
    math(EXPR _i "${_i} + 1")
  endforeach()
  set(${out} ${_rank} PARENT_SCOPE)
endfunction()

set(_violations "")
set(_files "")
foreach(_layer IN LISTS _layers)
  file(GLOB_RECURSE _found RELATIVE ${ROOT} ${ROOT}/${_layer}/*.h ${ROOT}/${_layer}/*.cpp ${ROOT}/${_layer}/*.def)
  list(APPEND _files ${_found})
endforeach()
list(REMOVE_DUPLICATES _files)
foreach(_file IN LISTS _files)
  _layer_rank(${_file} _own)
  file(STRINGS ${ROOT}/${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(_line IN LISTS _includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" _header "${_line}")
    _layer_rank(${_header} _theirs)
    set(_bad FALSE)
    if(_theirs GREATER _own)
      set(_bad TRUE)
    endif()
    # app and cli are one level: each may include only itself of the two.
    if(_own GREATER_EQUAL 8 AND _theirs GREATER_EQUAL 8 AND NOT _own EQUAL _theirs)
      set(_bad TRUE)
    endif()
    if(_bad)
      list(APPEND _violations "${_file} includes \"${_header}\"")
    endif()
  endforeach()
endforeach()

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "A lower layer includes a higher one:\n  ${_text}")
endif()
message(STATUS "Layers run one way")
