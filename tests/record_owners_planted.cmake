cmake_minimum_required(VERSION 3.16)

# Run as a test (cmake -DSOURCE_DIR=... -DWORK_DIR=... -P record_owners_planted.cmake):
# the ownership check catches a write planted in a layer that does not own the record,
# in every direction, and lets the owner's own writes and everyone's reads pass. Each row
# makes a tree of the three record headers and one planted source, runs the check on it
# and compares what it says.

string(RANDOM LENGTH 12 tag)
set(root "${WORK_DIR}/record_owners_planted-${tag}")
set(failures "")

# A source of `layer` holding `void planted(params) { statement }`, the statement on
# line 4; `expected` is the fault the check must report, empty when it must pass.
function(row layer params statement expected)
  set(tree "${root}/${layer}-${ARGV4}")
  foreach(header src/physics/bike.h src/race/race_gates.h src/robots/robot_rider.h)
    configure_file("${SOURCE_DIR}/${header}" "${tree}/${header}" COPYONLY)
  endforeach()
  file(WRITE "${tree}/src/${layer}/planted.cpp" "// planted\nvoid planted(${params})\n{\n    ${statement}\n}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${SOURCE_DIR}/cmake/check_ownership.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake wraps long messages: compare with the line breaks and indents taken out.
  string(REGEX REPLACE "\n[ \t]*" " " said "${out}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failures "src/${layer}: '${statement}' was refused: ${said}\n")
    endif()
  else()
    string(FIND "${said}" "src/${layer}/planted.cpp:4: ${expected}" at)
    if(result EQUAL 0 OR at LESS 0)
      string(APPEND failures "src/${layer}: '${statement}' not reported as '${expected}': ${said}\n")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# A robot putting a gear in past bike_set_gear; race control clearing the dab blend of
# the race's bike; the shell renewing a bike's records; a memset into a bike field.
row(robots "Bike *bike" "bike->gear = bike->def.gear_ratios[1] > 0.0f ? 1 : 0;"
    "robots writes Bike::gear, a field of the bike physics" 1)
row(race "int32_t s" "race.bikes[s]->dab_blend = 0.0f;" "race writes Bike::dab_blend, a field of the bike physics" 2)
row(shell "Bike *const *all, int i" "++all[i]->resets;" "shell writes Bike::resets, a field of the bike physics" 3)
row(net "Bike *b" "memset(b->saved_linear, 0, sizeof b->saved_linear);"
    "net writes Bike::saved_linear, a field of the bike physics" 4)
# Race progress written from above and from below.
row(ui "RaceProgress *g" "g->finished = 1;" "ui writes RaceProgress::finished, a field of race control" 5)
row(robots "RaceProgress *g" "g->next_gate += 1;" "robots writes RaceProgress::next_gate, a field of race control" 6)
# Robot state written by race control; the writable accessors called above their owner.
row(race "RobotRider *r" "r->learn_cancel = 3;" "race writes RobotRider::learn_cancel, a field of the robots" 7)
row(render "const Bike *b" "const int i = robot_rider(b)->follow_index; (void)i;"
    "render calls robot_rider, the writable RobotRider of the robots" 8)
row(ui "const Bike *b" "race_progress(b)->finished = 1;" "ui calls race_progress, the writable RaceProgress of race control" 9)
# The bike physics writes no race progress field, whatever holds it.
row(physics "Mark *m" "m->next_gate = 0;" "the bike physics writes 'next_gate'" 10)
# The race clock moved past race_set_clock, in race control and above it.
row(race "void" "race.tick++;" "the race clock set outside race_set_clock" 11)
row(net "int32_t t" "race.tick = t;" "the race clock set outside race_set_clock" 12)
# The owners' own writes, and reads anywhere, pass; so does a field of another record
# that shares a Bike field's name (the shell's control inputs have a gear).
row(physics "Bike *bike" "bike->gear = 1;" "" 13)
row(robots "RobotRider *r" "r->learn_cancel = 3;" "" 14)
row(race "RaceProgress *g, const Bike *b" "g->finished = b->gear == 1 && race.tick >= 3;" "" 15)
row(shell "ControlInputs *out" "out->gear = 1;" "" 16)
row(ui "const Bike *b" "const int n = race_progress_view(b)->finished + robot_rider_view(b)->follow_index; (void)n;"
    "" 17)

file(REMOVE_RECURSE "${root}")
if(failures)
  message(FATAL_ERROR "The ownership check judged planted sources wrongly:\n${failures}")
endif()
message(STATUS "Every planted write against a record's owner caught; the owners' writes and the reads passed")
