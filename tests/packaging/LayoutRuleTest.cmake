# cmake -DPROGRAM=stimresp -DSCRIPT=WriteLayoutIfMissing.cmake -DFOLDER=scratch -P this
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")

set(kept "${FOLDER}/kept.xlsx")
file(WRITE "${kept}" "the user's log")
execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${PROGRAM} -DLAYOUT=${kept} -P ${SCRIPT}
                RESULT_VARIABLE result)
file(READ "${kept}" content)
if(NOT result EQUAL 0 OR NOT content STREQUAL "the user's log")
  message(FATAL_ERROR "an existing layout was replaced (exit ${result}): ${content}")
endif()

set(fresh "${FOLDER}/fresh.xlsx")
execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${PROGRAM} -DLAYOUT=${fresh} -P ${SCRIPT}
                RESULT_VARIABLE result)
file(READ "${fresh}" magic LIMIT 2 HEX)
if(NOT result EQUAL 0 OR NOT magic STREQUAL "504b")
  message(FATAL_ERROR "no layout workbook was written where none was (exit ${result})")
endif()
file(REMOVE_RECURSE "${FOLDER}")
