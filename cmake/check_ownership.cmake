cmake_minimum_required(VERSION 3.16)

# Run as a test (cmake -DSOURCE_DIR=... -P check_ownership.cmake): each record has one
# owner, and only the owner's layer writes it.
# - The Bike (src/physics/bike.h) is the bike physics' record; RaceProgress
#   (src/race/race_gates.h) race control's; RobotRider (src/robots/robot_rider.h) the
#   robots'. A source of another folder of src/ that writes one of their fields (an
#   assignment, ++ or --, or a memset or memcpy into it) through a pointer of the
#   record's type, through the race's bikes or through a `bike` member fails. The layers
#   above read race progress and robot state through the const views (race_progress_view,
#   robot_rider_view): the accessors that renew the record and hand out a writable one
#   (race_progress, robot_rider, robot_credit_ring) are called by their owner alone.
# - None of the race progress or robot fields may be a field of the Bike, and no source
#   of src/physics may write one, whatever it is named. Nor may the bike physics write
#   the records race control fills for it and the robots (physics_race, robots_race),
#   but for physics_race's own reset to a race not started.
# - The race clock (race.tick) is set in race_set_clock alone, which copies it into the
#   lower layers' records.
# Only the program's sources are read: tests, harness, bench and fuzz targets set up the
# states they need.

# The field names of `struct NAME { ... };` in a header.
function(struct_fields header name out)
  file(READ "${SOURCE_DIR}/${header}" text)
  string(REGEX MATCH "\nstruct ${name} {[^}]*}" body "${text}")
  if(NOT body)
    message(FATAL_ERROR "${header}: no struct ${name}")
  endif()
  string(REGEX REPLACE "//[^\n]*" "" body "${body}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*(\\[[^]]*\\])*[ \t]*[;,]" decls "${body}")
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

# The records, their owners and the accessors that hand out a writable record.
set(records Bike RaceProgress RobotRider)
set(owner_Bike physics)
set(owner_RaceProgress race)
set(owner_RobotRider robots)
string(REPLACE ";" "|" fields_Bike "${bike}")
string(REPLACE ";" "|" fields_RaceProgress "${progress}")
string(REPLACE ";" "|" fields_RobotRider "${robot}")
set(accessors_Bike "")
set(accessors_RaceProgress "race_progress")
set(accessors_RobotRider "robot_rider|robot_credit_ring")
set(view_RaceProgress "race_progress_view")
set(view_RobotRider "robot_rider_view")
set(named_physics "the bike physics")
set(named_race "race control")
set(named_robots "the robots")

# Lines are read with the characters CMake lists give a meaning masked, so that a list
# element is one whole line: "[" and "]" read as "<open>" and "<close>".
include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)
set(word "[A-Za-z_][A-Za-z0-9_]*")
set(before "(^|[^A-Za-z0-9_])")
set(index "(<open>.*<close>)?")
set(assign "[ \t]*([-+*/|&^]?=[^=]|\\+\\+|--)")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
foreach(source IN LISTS sources)
  string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" layer "${source}")
  source_lines("${SOURCE_DIR}/${source}" lines)
  set(text "${lines}")

  # The names this source gives pointers to each record (parameters, locals, arrays).
  foreach(record IN LISTS records)
    string(REGEX MATCHALL "${before}${record}[ \t]*\\*[* \t]*(const[* \t]+)*${word}" decls "${text}")
    set(names "")
    foreach(d IN LISTS decls)
      string(REGEX REPLACE ".*[* \t](${word})$" "\\1" n "${d}")
      list(APPEND names "${n}")
    endforeach()
    if(record STREQUAL "Bike")
      list(APPEND names bike bikes)  # the race's bikes, a robots_race slot's bike
    endif()
    list(REMOVE_DUPLICATES names)
    string(REPLACE ";" "|" handles_${record} "${names}")
  endforeach()

  set(number 0)
  set(function "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*" "" code "${line}")
    if(code MATCHES "^[A-Za-z][^(#]*[ \t*&](${word})\\(")
      set(function "${CMAKE_MATCH_1}")
    endif()
    set(shown "${line}")
    source_line_unmask(shown)

    foreach(record IN LISTS records)
      if(layer STREQUAL "${owner_${record}}")
        continue()
      endif()
      if(handles_${record})
        set(lvalue "(${handles_${record}})${index}->(${fields_${record}})${index}")
        if(code MATCHES "${before}${lvalue}${assign}" OR code MATCHES "(\\+\\+|--)[ \t]*${lvalue}"
           OR code MATCHES "(memset|memcpy|memmove)\\([ \t]*&?[ \t]*${lvalue}")
          string(REGEX MATCH "(${handles_${record}})${index}->(${fields_${record}})" f "${code}")
          set(field "${CMAKE_MATCH_3}")
          message(SEND_ERROR "${source}:${number}: ${layer} writes ${record}::${field}, a field of "
                  "${named_${owner_${record}}}: ${shown}")
          math(EXPR faults "${faults} + 1")
        endif()
      endif()
      if(accessors_${record} AND code MATCHES "${before}(${accessors_${record}})[ \t]*\\(")
        message(SEND_ERROR "${source}:${number}: ${layer} calls ${CMAKE_MATCH_2}, the writable ${record} "
                "of ${named_${owner_${record}}} (read ${view_${record}}): ${shown}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()

    if((code MATCHES "${before}race\\.tick${index}${assign}" OR code MATCHES "(\\+\\+|--)[ \t]*race\\.tick")
       AND NOT (source STREQUAL "src/race/race.cpp" AND function STREQUAL "race_set_clock"))
      message(SEND_ERROR "${source}:${number}: the race clock set outside race_set_clock: ${shown}")
      math(EXPR faults "${faults} + 1")
    endif()

    if(layer STREQUAL "physics")
      set(hit "")
      foreach(n IN LISTS progress robot)
        if(code MATCHES "(->|\\.)${n}(<open>[^<]*<close>)*${assign}" OR code MATCHES "memset\\([^,]*(->|\\.)${n}[ \t]*,")
          set(hit "${n}")
        endif()
      endforeach()
      if(code MATCHES "robots_race")
        set(hit "robots_race")
      endif()
      if(NOT source STREQUAL "src/physics/physics_race.cpp"
         AND code MATCHES "physics_race\\.[A-Za-z0-9_.]*(<open>[^<]*<close>)*[A-Za-z0-9_.]*${assign}")
        set(hit "physics_race")
      endif()
      if(hit)
        message(SEND_ERROR "${source}:${number}: the bike physics writes '${hit}', which is not its own: ${shown}")
        math(EXPR faults "${faults} + 1")
      endif()
    endif()
  endforeach()
endforeach()
# ---- The data layer's budget counters ------------------------------------------------
# The texture memory count (tex_memory) and the cache generations (tex_generation,
# model_generation) belong to the data layer (src/data/tex.h, src/data/model.h). The
# other layers read them and change them only through its calls (tex_new_generation,
# model_new_generation, tex_free_number_plate): no source outside src/data assigns
# one, steps it with ++ or --, or takes its address.
# Each source is read one line a list element, as above.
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
message(STATUS "${nb} bike, ${np} race progress and ${nr} robot fields: each written by its own layer alone, "
               "none of the latter in the Bike; the race clock set in one place")
message(STATUS "The data layer's budget counters: read on ${budget_lines} line(s) outside src/data, written on none")
