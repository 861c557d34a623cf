# Fails when configuring a build tree whose configuration changed nothing
# gives ninja something to build (a file the configure writes anew every
# time is newer than what was built from it).
#
# Ninja's dry run lists what is left to build; the tree is configured again,
# as scripts/run.sh does before every start, and the list must not have
# grown. A tree built in full lists nothing both times; one built in part
# lists the same steps. A tree whose configuration is out of date (ninja
# would first run CMake again) is configured once before the first list.
#
#   cmake -DSOURCE=<source folder> -DBUILD=<build folder> -DNINJA=<ninja>
#         -P NothingToRebuild.cmake
foreach(var SOURCE BUILD NINJA)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Configures the tree as scripts/run.sh does (the cache keeps its options).
function(configure)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${BUILD} failed (${rc}): ${err}")
  endif()
endfunction()

# Sets `steps` to what ninja would build, one step an item, and `why` to
# ninja's explanations.
function(list_steps steps why)
  execute_process(COMMAND "${NINJA}" -C "${BUILD}" -n -d explain
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ninja -n failed (${rc}): ${out}${err}")
  endif()
  # "[3/11] Automatic MOC for target x" without the counter, which the
  # number of steps changes.
  string(REGEX MATCHALL "\\[[0-9]+/[0-9]+\\] [^\n]*" lines "${out}")
  list(TRANSFORM lines REPLACE "^\\[[0-9]+/[0-9]+\\] " "")
  set(${steps} "${lines}" PARENT_SCOPE)
  set(${why} "${err}" PARENT_SCOPE)
endfunction()

list_steps(before ignored)
if(before MATCHES "Re-running CMake")
  configure()
  list_steps(before ignored)
endif()
configure()
list_steps(after why)
if(before)
  list(REMOVE_ITEM after ${before})
endif()
if(after)
  list(LENGTH after count)
  list(JOIN after "\n  " listed)
  string(SUBSTRING "${why}" 0 3000 why)
  message(FATAL_ERROR "a configure that changed nothing left ${count} steps to build:\n  ${listed}\n"
                      "ninja says why:\n${why}")
endif()
message(STATUS "a configure that changed nothing left nothing new to build")
