# Runs pxdump on a copy of the testtab sample in TIMEINDEX order and checks values taken from
# samples/expected/testtab.json and testtab.XG0.json.
get_filename_component(_src "${TABLE}" DIRECTORY)
set(_work "${CMAKE_CURRENT_BINARY_DIR}/pxdump_check_work")
file(REMOVE_RECURSE "${_work}")
file(COPY "${_src}/" DESTINATION "${_work}")
get_filename_component(_name "${TABLE}" NAME)
# EMULATOR: what runs a cross-built pxdump (wine), empty otherwise.
execute_process(COMMAND ${EMULATOR} "${PXDUMP}" --index TIMEINDEX "${_work}/${_name}"
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
file(REMOVE_RECURSE "${_work}")
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "pxdump failed (${_rc}): ${_err}")
endif()
# One call per expected piece (JSON brackets would upset a CMake list).
function(expect _e)
  string(FIND "${_out}" "${_e}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "pxdump output lacks: ${_e}\n--- output ---\n${_out}")
  endif()
endfunction()
expect("\"fields\": [[\"+\", 4, \"ID\"], [\"A\", 5, \"ALPHA\"], [\"N\", 8, \"NUMBER\"], [\"$\", 8, \"MONEY\"]")
expect("[\"#\", 2, \"BCD\"]")
expect("\"rows\": [\n  [4, \"DDD\", null, null, null, null, null, null, null, null, null, \"3132330000\", null, null]")
expect("[3, \"CCC\", 333.33, 333.33, 333, 333, \"333.33\", \"3033-03-03\", \"03:33:33.000\", \"3033-03-03T03:33:33.000\", true, \"3132330000\", null, \"333\"]")
expect("[2, \"BBB\", -222.22, -222.22, -222, -222, \"-222.22\", \"2022-12-22\", \"22:22:22.000\", \"2022-12-22T22:22:22.000\", false, \"3132330000\", null, \"222\"]]}")
expect("[1, \"AAA\", 111.11, 111.11, 111, 111, \"111.11\", \"2011-11-11\", \"11:11:11.000\", \"2011-11-11T11:11:11.000\", true, \"3132330000\", {\"len\": 1}, \"111\"]")
expect("\"fromIndexFile\": true")
expect("\"codePage\": 1252")
