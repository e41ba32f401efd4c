# Makes the package into PACKAGE_DIR, emptied first, with the build's own CPack
# configuration, and extracts ZIP into EXTRACTED as a user would.
# Arguments (-D): CPACK, CONFIG, PACKAGE_DIR, ZIP, EXTRACTED.
file(REMOVE_RECURSE ${PACKAGE_DIR})
file(MAKE_DIRECTORY ${EXTRACTED})
execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${PACKAGE_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS ${ZIP})
  message(FATAL_ERROR "cpack: expected exit code 0 and ${ZIP}, got exit code ${result}:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${EXTRACTED}
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "extracting ${ZIP}: exit code ${result}: ${err}")
endif()
