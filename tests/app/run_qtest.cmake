# Runs a Qt Test program of the Windows build under the emulator (wine), offscreen, and shows its
# log. Wine hands a program no environment variable whose name begins with QT_, so the platform
# comes as the option -platform; and Qt Test sends the output of a program without a console
# window to the debugger, so the log goes to a file that this script then prints.
#
#   cmake -DEMULATOR=wine -DPROGRAM=<exe> -DLOG=<file name> [-DGUILESS=ON] -P run_qtest.cmake
set(arguments -o "${LOG},txt")
if(NOT GUILESS)
  list(PREPEND arguments -platform offscreen)
endif()
file(REMOVE "${LOG}")
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${arguments} RESULT_VARIABLE result)
if(EXISTS "${LOG}")
  file(READ "${LOG}" log)
  message("${log}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM}: exit code ${result}")
endif()
