# Fails unless ZIP holds exactly the files EXPECTED (a list), at its top.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP}
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing ${ZIP}: exit code ${result}: ${err}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(SORT entries)
list(SORT EXPECTED)
if(NOT entries STREQUAL EXPECTED)
  message(FATAL_ERROR "${ZIP}: expected exactly [${EXPECTED}], got [${entries}]")
endif()
