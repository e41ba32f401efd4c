# Writes OUTPUT: one line "Name N" per stdcall function of IMPORT_LIBRARY,
# from its symbols __imp__Name@N as NM lists them (fastcall's __imp_@Name@N
# and undecorated names are left out). When the import library is not there,
# OUTPUT says so on its first line, "missing PATH", for the test to fail on.
if(NOT EXISTS ${IMPORT_LIBRARY})
  file(WRITE ${OUTPUT} "missing ${IMPORT_LIBRARY}\n")
  return()
endif()
execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${IMPORT_LIBRARY} failed: ${status}")
endif()
string(REGEX MATCHALL "I __imp__[A-Za-z0-9_?$]+@[0-9]+" symbols "${listing}")
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)
set(lines "")
foreach(symbol ${symbols})
  string(REGEX REPLACE "^I __imp__(.+)@([0-9]+)$" "\\1 \\2" line "${symbol}")
  string(APPEND lines "${line}\n")
endforeach()
file(WRITE ${OUTPUT} "${lines}")
