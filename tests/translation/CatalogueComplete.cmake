# Fails when a text of the sources has no finished Chinese translation.
# lupdate merges the sources into a copy of the catalogue (the real one is
# never touched); a text the catalogue lacks, or one whose translation is
# still marked unfinished, then shows as type="unfinished"; a translation
# left empty counts as missing too. Texts no longer in the sources are
# marked obsolete or vanished and do not count.
#
#   cmake -DLUPDATE=<lupdate> -DCATALOGUE=<file.ts> -DSOURCES=<dir|file|...>
#         -DWORK=<scratch folder> -P CatalogueComplete.cmake
foreach(var LUPDATE CATALOGUE SOURCES WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

string(REPLACE "|" ";" SOURCES "${SOURCES}")
get_filename_component(name "${CATALOGUE}" NAME)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(copy "${WORK}/${name}")
configure_file("${CATALOGUE}" "${copy}" COPYONLY)

execute_process(
  COMMAND "${LUPDATE}" -silent -locations none -extensions cpp,h,ui ${SOURCES} -ts "${copy}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc}): ${err}")
endif()

file(READ "${copy}" ts)
# One list item per context, then per message; the texts' own ';' stand
# aside meanwhile so that they do not split the lists.
string(ASCII 31 semicolon)
string(REPLACE ";" "${semicolon}" ts "${ts}")
string(REPLACE "</context>" "</context>;" contexts "${ts}")
set(missing "")
foreach(context IN LISTS contexts)
  if(NOT context MATCHES "<name>([^<]*)</name>")
    continue()
  endif()
  set(context_name "${CMAKE_MATCH_1}")
  string(REPLACE "</message>" "</message>;" messages "${context}")
  foreach(message IN LISTS messages)
    # An empty translation counts as none: the compiled catalogue leaves it
    # out and the text shows in English.
    if(message MATCHES "<translation[^>]*type=\"(obsolete|vanished)\"")
      continue()
    endif()
    if(message MATCHES "<translation[^>]*type=\"unfinished\""
       OR message MATCHES "<translation[^>]*(/>|></translation>)"
       OR message MATCHES "<numerusform[^>]*(/>|></numerusform>)")
      string(REGEX MATCH "<source>([^<]*)</source>" _ "${message}")
      string(REPLACE "${semicolon}" ";" text "${CMAKE_MATCH_1}")
      string(APPEND missing "\n  ${context_name}: \"${text}\"")
    endif()
  endforeach()
endforeach()

if(missing)
  message(FATAL_ERROR "${name}: texts without a finished Chinese translation:${missing}")
endif()
message(STATUS "${name}: every text has a finished Chinese translation")
