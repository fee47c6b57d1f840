# Fails when a layer of the core includes a header of a layer above it, or names another layer's
# `detail` namespace (what a layer keeps there is its own, whatever its headers show). Layers,
# lowest first: platform, errlog, numtext, data/paradox, data, calc, export, app_utilities, then the front
# ends app and cli. Tests, benchmarks, fuzz targets and tools may include any layer.
# Usage: cmake -DROOT=<source tree> -P CheckLayers.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(_layers platform errlog numtext data/paradox data calc export app_utilities app cli)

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

# The namespace each layer's code lives in (the innermost name before a `::detail`), by layer
# rank: pmx::detail is the platform's.
set(_namespaces_0 pmx)
set(_namespaces_1 errlog)
set(_namespaces_2 numtext FixedStrToX)
set(_namespaces_3 paradox)
set(_namespaces_4 data)
set(_namespaces_5 calc formula)
set(_namespaces_6 vxr)
set(_namespaces_7 app_utilities)
set(_namespaces_8 app)
set(_namespaces_9 cli)

# Rank of the layer whose namespace is `name`; -1 for a name of none (std, ...).
function(_namespace_rank name out)
  set(_rank -1)
  foreach(_i RANGE 9)
    if(name IN_LIST _namespaces_${_i})
      set(_rank ${_i})
    endif()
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
  # Qualified names in another layer's detail namespace ("numtext::detail::X", "using
  # paradox::detail::Y;", "namespace d = vxr::detail;"); a file may name its own layer's.
  file(READ ${ROOT}/${_file} _text)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t]*::[ \t]*detail[^A-Za-z0-9_]" _uses "${_text}")
  set(_named "")
  foreach(_use IN LISTS _uses)
    if(_use MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND _named ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _named)
  foreach(_name IN LISTS _named)
    _namespace_rank(${_name} _theirs)
    if(_theirs GREATER_EQUAL 0 AND NOT _theirs EQUAL _own)
      list(APPEND _violations "${_file} uses ${_name}::detail, another layer's")
    endif()
  endforeach()
endforeach()

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "A layer includes a higher one or reaches into another's detail:\n  ${_text}")
endif()
message(STATUS "Layers run one way")
