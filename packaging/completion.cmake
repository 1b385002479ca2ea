# Writes the bash completion of pellanor-batch from its template with the
# field names the tool itself lists (control names and short names).
# cmake -DBATCH=... -DTEMPLATE=... -DOUTPUT=... -P completion.cmake
cmake_minimum_required(VERSION 3.18)  # keeps the empty cells of a row
execute_process(COMMAND ${BATCH} --list-fields --format tsv OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BATCH} --list-fields failed")
endif()
string(REPLACE "\n" ";" rows "${table}")
list(REMOVE_AT rows 0)  # the header row
set(names "")
foreach(row IN LISTS rows)
  string(REPLACE "\t" ";" cells "${row}")
  list(LENGTH cells count)
  if(count LESS 3)
    continue()
  endif()
  list(GET cells 1 control)
  list(GET cells 2 short)
  list(APPEND names ${control})
  if(NOT short STREQUAL "")
    list(APPEND names ${short})
  endif()
endforeach()
list(JOIN names " " PELLANOR_FIELD_NAMES)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
