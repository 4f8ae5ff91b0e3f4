# Included by the tests that plant faults in a copy of the tree, so that a check is seen
# to catch each one and not only to pass on the tree itself. plant_tree empties a folder
# of its own, <prefix>-<random tag> (runs beside each other do not meet), copies the
# tree's src/ into its tree/ and names the two in the caller's scope as `root` and
# `tree`. plant_code appends code to a source of that copy (a path under src/), from a
# line of its own, and gives the first and last line the code takes there.
function(plant_tree source_dir prefix)
  string(RANDOM LENGTH 12 tag)
  set(root "${prefix}-${tag}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/tree")
  file(COPY "${source_dir}/src" DESTINATION "${root}/tree")
  set(root "${root}" PARENT_SCOPE)
  set(tree "${root}/tree" PARENT_SCOPE)
endfunction()

function(plant_code source code first_out last_out)
  file(READ "${tree}/${source}" text)
  string(REGEX MATCHALL "\n" breaks "${text}")
  list(LENGTH breaks first)
  math(EXPR first "${first} + 1")
  if(NOT text MATCHES "\n$")
    file(APPEND "${tree}/${source}" "\n")
    math(EXPR first "${first} + 1")
  endif()
  file(APPEND "${tree}/${source}" "${code}\n")
  string(REGEX MATCHALL "\n" code_breaks "${code}\n")
  list(LENGTH code_breaks lines)
  math(EXPR last "${first} + ${lines} - 1")
  set(${first_out} "${first}" PARENT_SCOPE)
  set(${last_out} "${last}" PARENT_SCOPE)
endfunction()
