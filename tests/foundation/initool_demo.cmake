# Runs initool in a fresh folder of the build tree: a set, a get with names in
# another case, the bytes on disk, and a get on a missing file.
# Called with -DINITOOL=<tool> -DWORK=<folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

execute_process(COMMAND "${INITOOL}" set demo.ini GPS Port 3 WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "set exited ${rc}")
endif()

execute_process(COMMAND "${INITOOL}" get demo.ini gps PORT WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "3\n")
  message(FATAL_ERROR "get exited ${rc} and printed '${out}'")
endif()

file(READ "${WORK}/demo.ini" bytes HEX)
if(NOT bytes STREQUAL "5b4750535d0d0a506f72743d330d0a") # [GPS] CR LF Port=3 CR LF
  message(FATAL_ERROR "demo.ini holds ${bytes}")
endif()

execute_process(COMMAND "${INITOOL}" get missing.ini A B WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "get on a missing file exited ${rc}")
endif()
if(EXISTS "${WORK}/missing.ini")
  message(FATAL_ERROR "get created missing.ini")
endif()
