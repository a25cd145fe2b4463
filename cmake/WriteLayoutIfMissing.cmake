# cmake -DPROGRAM=stimresp -DLAYOUT=FILE -P WriteLayoutIfMissing.cmake
# Writes the default layout workbook to FILE with `PROGRAM make-layout` unless something
# is there already (a workbook the user has logged into, a link): a rebuild never
# replaces the user's layout.
if(EXISTS "${LAYOUT}" OR IS_SYMLINK "${LAYOUT}")
  return()
endif()
execute_process(COMMAND "${PROGRAM}" make-layout "${LAYOUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not write the default layout workbook ${LAYOUT}")
endif()
