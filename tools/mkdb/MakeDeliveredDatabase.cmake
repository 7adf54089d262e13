# Runs mkdb for FOLDER unless its database is there already.
if(EXISTS "${FOLDER}/TBData/TBDataPX.db")
  return()
endif()
execute_process(COMMAND "${MKDB}" "${FOLDER}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "mkdb could not write the delivered database into ${FOLDER}/TBData")
endif()
