cmake_minimum_required(VERSION 3.16)

# Run as a test (cmake -DSOURCE_DIR=... -P check_ownership.cmake): each record has one
# owner. The fields of race control's per-slot gate progress (RaceProgress in
# src/race/race_gates.h) and of the robots' per-slot record (RobotRider in
# src/robots/robot_rider.h) are read from those structs; none of them may be a field of
# the Bike (src/physics/bike.h), and no source of src/physics may write one. Nor may the
# bike physics write the records race control fills for it and the robots
# (physics_race, robots_race), but for physics_race's own reset to a race not started.

# The field names of `struct NAME { ... };` in a header.
function(struct_fields header name out)
  file(READ "${SOURCE_DIR}/${header}" text)
  string(REGEX MATCH "\nstruct ${name} {[^}]*}" body "${text}")
  if(NOT body)
    message(FATAL_ERROR "${header}: no struct ${name}")
  endif()
  string(REGEX REPLACE "//[^\n]*" "" body "${body}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*(\\[[^]]*\\])?[ \t]*[;,]" decls "${body}")
  set(names "")
  foreach(d IN LISTS decls)
    string(REGEX REPLACE "^([A-Za-z_][A-Za-z0-9_]*).*" "\\1" n "${d}")
    list(APPEND names ${n})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

struct_fields(src/race/race_gates.h RaceProgress progress)
struct_fields(src/robots/robot_rider.h RobotRider robot)
struct_fields(src/physics/bike.h Bike bike)
list(LENGTH progress np)
list(LENGTH robot nr)
list(LENGTH bike nb)
if(np LESS 3 OR nr LESS 10 OR nb LESS 40)
  message(FATAL_ERROR "Too few fields read (${np} progress, ${nr} robot, ${nb} bike): the struct layout changed")
endif()

set(faults 0)
foreach(n IN LISTS progress robot)
  if(n IN_LIST bike)
    message(SEND_ERROR "src/physics/bike.h: Bike holds '${n}', a field of race progress or robot state")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()

set(assign "[ \t]*([-+*/|&^]?=[^=]|\\+\\+|--)")
file(GLOB sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/physics/*.cpp" "${SOURCE_DIR}/src/physics/*.h")
foreach(source IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*" "" code "${line}")
    set(hit "")
    foreach(n IN LISTS progress robot)
      if(code MATCHES "(->|\\.)${n}(\\[[^]]*\\])*${assign}" OR code MATCHES "memset\\([^,]*(->|\\.)${n}[ \t]*,")
        set(hit "${n}")
      endif()
    endforeach()
    if(code MATCHES "robots_race")
      set(hit "robots_race")
    endif()
    if(NOT source STREQUAL "src/physics/physics_race.cpp" AND code MATCHES "physics_race\\.[A-Za-z0-9_.]*(\\[[^]]*\\])*[A-Za-z0-9_.]*${assign}")
      set(hit "physics_race")
    endif()
    if(hit)
      message(SEND_ERROR "${source}:${number}: the bike physics writes '${hit}', which is not its own: ${line}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
# ---- The data layer's budget counters ------------------------------------------------
# The texture memory count (tex_memory) and the cache generations (tex_generation,
# model_generation) belong to the data layer (src/data/tex.h, src/data/model.h). The
# other layers read them and change them only through its calls (tex_new_generation,
# model_new_generation, tex_free_number_plate): no source outside src/data assigns
# one, steps it with ++ or --, or takes its address.
# Each source is read one line a list element (source_lines: a "[" in a string would
# otherwise join the lines up to the next "]").
include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)
set(budget_counters tex_memory tex_generation model_generation)
file(GLOB_RECURSE budget_sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
set(budget_lines 0)
foreach(source IN LISTS budget_sources)
  if(source MATCHES "^src/data/")
    continue()
  endif()
  source_lines("${SOURCE_DIR}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*" "" code "${line}")
    foreach(n IN LISTS budget_counters)
      if(NOT code MATCHES "${n}")
        continue()
      endif()
      math(EXPR budget_lines "${budget_lines} + 1")
      if(code MATCHES "(^|[^A-Za-z0-9_.>])${n}[ \t]*([-+*/|&^]?=[^=]|\\+\\+|--)" OR
         code MATCHES "(\\+\\+|--|(^|[^&])&)[ \t]*${n}([^A-Za-z0-9_]|$)")
        source_line_unmask(line)
        string(STRIP "${line}" line)
        message(SEND_ERROR "${source}:${number}: writes the data layer's '${n}', which only its calls change: ${line}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
# ---- end of the budget counters ------------------------------------------------------

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} write(s) or field(s) against the records' owners")
endif()
message(STATUS "${np} race progress and ${nr} robot fields: none in the Bike, none written by the bike physics")
message(STATUS "The data layer's budget counters: read on ${budget_lines} line(s) outside src/data, written on none")
