cmake_minimum_required(VERSION 3.19)

# Run as a test (cmake -DSOURCE_DIR=... -DCOMMANDS=<compile_commands.json>
# -DSCRATCH=<a folder of its own> -DNINJA=... [-DJOBS=n] [-DCOMMANDS_ROOT=<the tree the
# commands were made for, when SOURCE_DIR is a copy of it>] [-DFILES=src/a.cpp;...]
# -P check_ownership.cmake): each record has one owner, and only the owner's layer
# writes it. The compiler holds the rule: every program source (src/) is compiled as
# the build compiles it, with -fsyntax-only (nothing is written or linked), and with
# SKARVO_OWNER_CHECK, SKARVO_LAYER_<its folder> and SKARVO_OWNER_SOURCE_<its folder>_<its
# name> defined.
# The records' headers then make each record const outside its owner
# (util/record_owner.h):
# - the Bike (physics/bike.h) outside src/physics; the look of a slot (BikeLook,
#   render/bike_look.h) outside src/render; race progress (RaceProgress,
#   race/race_gates.h) and the race state (RaceState, race/race.h) outside src/race;
#   the robots' rider record (RobotRider, robots/robot_rider.h) outside src/robots;
# - the race clock (race.tick) in every source but src/race/race_clock.cpp, where
#   race_set_clock sets it (nor may the race memset or copy its whole state there);
# - the records race control fills for the layers below (physics_race, robots_race)
#   outside src/race and their own sources;
# - the data layer's budget counters (tex_memory, tex_generation, model_generation)
#   outside src/data, the physics' arcade switch and the robots' loaded lines skill
#   outside their layers;
# and the calls that renew a record and hand out the writable one (race_progress,
# robot_rider, robot_credit_ring) are deleted outside their owners. So a write of any
# shape (through a pointer, a reference, an auto local, a pointer to a field or a
# sub-record, a memset or copy of the whole record, a const_cast of a read-only view,
# over several lines) is a compile error naming its file and line.
# Besides: no race progress or robot field is a field of the Bike, and no source
# defines or undefines the check's switches (which would take a source out of it).
# Only the program's sources are compiled: tests, harness, bench and fuzz targets set
# up the states they need.
foreach(v SOURCE_DIR COMMANDS SCRATCH NINJA)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_ownership.cmake needs -D${v}=...")
  endif()
endforeach()
if(NOT COMMANDS_ROOT)
  set(COMMANDS_ROOT "${SOURCE_DIR}")
endif()
if(NOT JOBS)
  set(JOBS 4)
endif()
set(faults 0)

# The field names of `struct SK_<LAYER>_RECORD(NAME) { ... };` in a header.
function(struct_fields header name out)
  file(READ "${SOURCE_DIR}/${header}" text)
  string(REGEX MATCH "\nstruct SK_[A-Z]+_RECORD\\(${name}\\) {[^}]*}" body "${text}")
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
foreach(n IN LISTS progress robot)
  if(n IN_LIST bike)
    message(SEND_ERROR "src/physics/bike.h: Bike holds '${n}', a field of race progress or robot state")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()

# The switches are the check's alone, and the macros they steer the headers' that
# define them: a source that set either could take itself out of the check.
set(switch "#[ \t]*(define|undef)[ \t]+(SKARVO_(OWNER_|LAYER_)|SK_[A-Z_]*(WRITES|ONLY|RECORD|RECORD_NAME|CLOCK)([^A-Za-z0-9_]|$))")
set(macro_headers src/util/record_owner.h src/race/race.h src/physics/physics_race.h src/robots/robots_race.h)
include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
foreach(source IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${source}" hits REGEX "${switch}")
  if(NOT hits)
    continue()
  endif()
  source_lines("${SOURCE_DIR}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${switch}" AND (line MATCHES "SKARVO_(OWNER_|LAYER_)" OR NOT source IN_LIST macro_headers))
      source_line_unmask(line)
      string(STRIP "${line}" line)
      message(SEND_ERROR "${source}:${number}:1: error: sets a switch of the ownership check: ${line}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/compile_sources.cmake)
compile_sources(said COMMANDS "${COMMANDS}" ROOT "${COMMANDS_ROOT}" TREE "${SOURCE_DIR}" WORK "${SCRATCH}" NINJA "${NINJA}"
                JOBS ${JOBS} FILES ${FILES} SYNTAX_ONLY
                FLAGS -DSKARVO_OWNER_CHECK -DSKARVO_LAYER_@LAYER@ -DSKARVO_OWNER_SOURCE_@LAYER@_@STEM@)
file(REMOVE_RECURSE "${SCRATCH}")
if(NOT said_status EQUAL 0)
  # What the compilers said, without Ninja's own lines (the failed commands).
  string(REGEX REPLACE "FAILED: [^\n]*\n[^\n]*\n" "" said "${said}")
  string(REGEX REPLACE "ninja: build stopped[^\n]*\n?" "" said "${said}")
  message("${said}")
  if(said MATCHES "typedef-name [^\n]* after [^\n]*struct|conflicting declaration [^\n]*using|conflicts with type alias|typedef redefinition with different types")
    message("A header declares a record with `struct Name;`: include the header that declares it for "
            "the check instead (physics/bike_decl.h for the Bike; CONTRIBUTING.md, Adding things).")
  endif()
  message(SEND_ERROR "The sources do not compile with each record read-only outside its owner")
  math(EXPR faults "${faults} + 1")
endif()

if(faults GREATER 0)
  message(FATAL_ERROR "Writes or fields against the records' owners (see above)")
endif()
message(STATUS "${said_count} sources compiled with every record read-only outside its owner: each written by "
               "its own layer alone; ${nb} bike fields, none of race progress or robot state")
