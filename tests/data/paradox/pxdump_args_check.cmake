# Runs pxdump with bad command lines: each must end with exit code 2 and one line on stderr that
# starts "pxdump: " and names the fault, and print nothing on stdout. TABLE is a readable table.
# Each case: the expected part of the message, then the arguments separated by spaces ("@" stands
# for TABLE).
set(_cases
  "no table given|"
  "--codepage needs a code page number 0..65535, not \"abc\"|--codepage abc @"
  "--codepage needs a code page number 0..65535, not \"70000\"|--codepage 70000 @"
  "--codepage needs a code page number 0..65535, not \"-1\"|--codepage -1 @"
  "--codepage needs a code page number 0..65535, not \"12x\"|@ --codepage 12x"
  "--codepage needs a code page number 0..65535, not \"99999999999999999999\"|--codepage 99999999999999999999 @"
  "--codepage needs a value|@ --codepage"
  "--index needs a value|@ --index"
  "unknown option \"--bogus\"|--bogus @"
  "one table only|@ @"
)
foreach(_case IN LISTS _cases)
  string(FIND "${_case}" "|" _bar)
  string(SUBSTRING "${_case}" 0 ${_bar} _expect)
  math(EXPR _from "${_bar} + 1")
  string(SUBSTRING "${_case}" ${_from} -1 _argtext)
  string(REPLACE " " ";" _args "${_argtext}")
  list(TRANSFORM _args REPLACE "^@$" "${TABLE}")
  execute_process(COMMAND ${EMULATOR} "${PXDUMP}" ${_args}
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 2)
    message(FATAL_ERROR "pxdump ${_argtext}: exit ${_rc}, expected 2\n${_err}")
  endif()
  if(NOT _out STREQUAL "")
    message(FATAL_ERROR "pxdump ${_argtext}: printed on stdout: ${_out}")
  endif()
  string(FIND "${_err}" "pxdump: ${_expect}" _at)
  if(NOT _at EQUAL 0)
    message(FATAL_ERROR "pxdump ${_argtext}: message lacks \"pxdump: ${_expect}\": ${_err}")
  endif()
  string(REGEX MATCHALL "\n" _lines "${_err}")
  list(LENGTH _lines _n)
  if(NOT _n EQUAL 1)
    message(FATAL_ERROR "pxdump ${_argtext}: ${_n} lines on stderr: ${_err}")
  endif()
endforeach()
