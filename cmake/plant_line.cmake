# Run as a test (cmake -DSOURCE_DIR=... -DWORK=... -DFILE=... -DLINE=... -DCHECK=...
# [-DCHECK_ARGS=-Da=1;-Db=2] -P plant_line.cmake): a source check must catch a fault,
# not only pass on the tree. The tree's src/ is copied into the folder WORK (emptied
# first), the line LINE is appended to the copy's FILE (a path under src/), and the
# check CHECK is run on the copy (its SOURCE_DIR; COMMANDS_ROOT is the tree's own, for
# a check that compiles with the tree's compile commands; CHECK_ARGS are passed on);
# its output is printed, for the test's pass expression to find the fault's message in.
cmake_minimum_required(VERSION 3.16)
foreach(v SOURCE_DIR WORK FILE LINE CHECK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "plant_line.cmake needs -D${v}=...")
  endif()
endforeach()
if(NOT EXISTS "${SOURCE_DIR}/${FILE}")
  message(FATAL_ERROR "No ${FILE} in ${SOURCE_DIR} to plant a line into")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SOURCE_DIR}/src" DESTINATION "${WORK}")
file(APPEND "${WORK}/${FILE}" "${LINE}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DCOMMANDS_ROOT=${SOURCE_DIR} ${CHECK_ARGS} -P ${CHECK}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
file(REMOVE_RECURSE "${WORK}")
message("${out}")
message("The check ended with ${status} on the planted line in ${FILE}")
