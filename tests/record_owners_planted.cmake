cmake_minimum_required(VERSION 3.19)

# Run as a test (cmake -DSOURCE_DIR=... -DCOMMANDS=<compile_commands.json> -DNINJA=...
# -DWORK_DIR=... -P record_owners_planted.cmake): the ownership check catches a write of
# every shape, planted in an existing source of a layer that does not own the record,
# with its file and line; and it lets the owners' own writes and everyone's reads pass.
# The tree's src/ is copied, each row's code appended to its source in the copy (the
# line marked //! is where the compiler must stop, or, in a row that must pass, any of
# the row's lines must not be named), and the check is run on the copy's planted
# sources alone.

include(${SOURCE_DIR}/cmake/plant_tree.cmake)
plant_tree("${SOURCE_DIR}" "${WORK_DIR}/record_owners_planted")

set(rows "")
set(hosts "")
# row(NAME SOURCE MUST code): code appended to SOURCE of the copy; MUST is "caught",
# "passes" or "declares" (code another row uses, judged with that row).
function(row name source must code)
  plant_code("${source}" "${code}" first last)
  string(FIND "${code}" "//!" mark)
  set(at "")
  if(mark GREATER -1)
    string(SUBSTRING "${code}" 0 ${mark} head)
    string(REGEX MATCHALL "\n" head_breaks "${head}")
    list(LENGTH head_breaks offset)
    math(EXPR at "${first} + ${offset}")
  endif()
  if(must STREQUAL "caught" AND at STREQUAL "")
    message(FATAL_ERROR "row ${name}: no //! mark")
  endif()
  set(row_${name} "${source};${must};${first};${last};${at}" PARENT_SCOPE)
  set(rows ${rows} ${name} PARENT_SCOPE)
  set(hosts ${hosts} ${source} PARENT_SCOPE)
endfunction()

# ---- The shapes of a write to the Bike from another layer ----------------------------
row(nested_member src/race/race_standings.cpp caught [[
#include "physics/bike.h"
void planted_nested(int32_t s) { race.bikes[s]->front_contact.depth = 0; } //!]])
row(pointer_to_sub_record src/render/draw_riders.cpp caught [[
#include "physics/bike.h"
void planted_sub_record(Bike *bike)
{
    WheelContact *w = &bike->front_contact; //!
    w->depth = 0;
}]])
row(reference_parameter src/robots/robot_plan.cpp caught [[
#include "physics/bike.h"
void planted_reference(Bike &b) { b.gear = 1; } //!]])
row(auto_local src/sound/engsnd.cpp caught [[
#include "physics/bike.h"
void planted_auto(Bike *bike)
{
    auto *w = &bike->rear_contact;
    w->depth = 0; //!
}]])
row(split_over_two_lines src/shell/views.cpp caught [[
#include "physics/bike.h"
#include "race/race.h"
void planted_split(int32_t s)
{
    race.bikes[s]->dab_blend
        = 0.0f; //!
}]])
row(pointer_to_a_field src/ui/hud.cpp caught [[
#include "physics/bike.h"
void planted_field_pointer(Bike *b)
{
    float *t = &b->throttle; //!
    *t = 1.0f;
}]])
row(memset_of_the_record src/net/net_state.cpp caught [[
#include <cstring>
#include "physics/bike.h"
void planted_memset(Bike *b) { memset(b, 0, sizeof *b); } //!]])
row(whole_record_assignment src/editor/edit_state.cpp caught [[
#include "physics/bike.h"
void planted_copy(Bike *a, const Bike *b) { *a = *b; } //!]])
row(const_cast_of_a_bike_view src/render/render.cpp caught [[
#include "physics/bike.h"
#include "robots/robots_race.h"
void planted_bike_cast(void) { const_cast<Bike *>(robots_race_bike(0))->knock = 0; } //!]])
# The handle is declared in another header (appended to net.h), the write in net.cpp.
row(handle_declared_in_a_header src/net/net.h declares [[
extern Bike *planted_handle;]])
row(write_through_that_handle src/net/net.cpp caught [[
#include "physics/bike.h"
void planted_handle_write(void) { planted_handle->knock = 0.0f; } //!]])
# The writes the old check knew: a robot putting a gear in past bike_set_gear, the shell
# stepping a bike's resets, a memset into a field.
row(robot_gear src/robots/robot_follow.cpp caught [[
#include "physics/bike.h"
void planted_gear(Bike *bike) { bike->gear = bike->def.gear_ratios[1] > 0.0f ? 1 : 0; } //!]])
row(shell_resets src/shell/console.cpp caught [[
#include "physics/bike.h"
void planted_resets(Bike *const *all, int i) { ++all[i]->resets; } //!]])
row(memset_into_a_field src/net/udp.cpp caught [[
#include <cstring>
#include "physics/bike.h"
void planted_field_memset(Bike *b) { memset(b->saved_linear, 0, sizeof b->saved_linear); } //!]])

# ---- Race progress, robot state and the look -----------------------------------------
row(const_cast_of_a_progress_view src/ui/menu_race.cpp caught [[
#include "race/race_gates.h"
void planted_progress_cast(const Bike *b) { const_cast<RaceProgress *>(race_progress_view(b))->finished = 1; } //!]])
row(progress_from_above src/ui/menu_setup.cpp caught [[
#include "race/race_gates.h"
void planted_progress(RaceProgress *g) { g->finished = 1; } //!]])
row(progress_from_below src/robots/robot_update.cpp caught [[
#include "race/race_gates.h"
void planted_progress_below(RaceProgress *g) { g->next_gate += 1; } //!]])
row(robot_state_by_the_race src/race/series.cpp caught [[
#include "robots/robot_rider.h"
void planted_robot(RobotRider *r) { r->learn_cancel = 3; } //!]])
row(writable_robot_accessor src/render/draw_bike.cpp caught [[
#include "robots/robot_rider.h"
int planted_robot_accessor(const Bike *b) { return robot_rider(b)->follow_index; } //!]])
row(writable_progress_accessor src/ui/menu_bike.cpp caught [[
#include "race/race_gates.h"
int planted_progress_accessor(const Bike *b) { return race_progress(b)->finished; } //!]])
row(look_record src/shell/startup_race.cpp caught [[
#include "render/bike_look.h"
void planted_look(void) { bike_look_at(0)->plate_texture = 0; } //!]])

# ---- The race clock, the records race control fills, the counters ---------------------
row(clock_through_a_pointer src/net/net_reliable.cpp caught [[
#include "race/race.h"
void planted_clock_pointer(void)
{
    int32_t *t = &race.tick; //!
    *t = 0;
}]])
row(clock_through_a_pointer_in_the_race src/race/race_tick.cpp caught [[
void planted_clock_pointer_race(void)
{
    int32_t *t = &race.tick; //!
    *t = 0;
}]])
row(clock_stepped_in_the_race src/race/race_gates.cpp caught [[
#include "race/race.h"
void planted_clock_step(void) { race.tick++; } //!]])
row(clock_set_above src/editor/edit_input.cpp caught [[
#include "race/race.h"
void planted_clock_set(int32_t t) { race.tick = t; } //!]])
row(race_state_memset src/shell/loop.cpp caught [[
#include <cstring>
#include "race/race.h"
void planted_race_memset(void) { memset(&race, 0, sizeof race); } //!]])
row(race_state_memset_in_the_race src/race/ghost.cpp caught [[
#include <cstring>
#include "race/race.h"
void planted_race_memset_race(void) { memset(&race, 0, sizeof race); } //!]])
row(physics_race_by_the_physics src/physics/bike_step.cpp caught [[
#include "physics/physics_race.h"
void planted_physics_race(void) { physics_race.tick = 0; } //!]])
row(robots_race_by_the_robots src/robots/lines_learn.cpp caught [[
#include "robots/robots_race.h"
void planted_robots_race(void) { robots_race.tick = 0; } //!]])
row(budget_counter_through_a_reference src/terrain/terrain.cpp caught [[
#include "data/tex.h"
void planted_counter(void)
{
    uint32_t &m = tex_memory; //!
    m = 0;
}]])
row(arcade_switch src/shell/control.cpp caught [[
#include "physics/handling.h"
void planted_arcade(void) { handling_arcade_forbidden = 1; } //!]])
row(lines_skill src/race/race.cpp caught [[
void planted_lines_skill(void) { lines_skill = 0; } //!]])

row(switch_of_the_check src/ui/menu_series.cpp caught [[
#undef SK_DATA_WRITES //!]])
row(check_switched_off src/editor/edit_pov.cpp caught [[
#undef SKARVO_OWNER_CHECK //!]])

# ---- The owners' own writes, and reads anywhere -----------------------------------------
row(physics_writes_the_bike src/physics/bike_control.cpp passes [[
void planted_own_bike(Bike *bike) { bike->gear = 1; memset(&bike->front_contact, 0, sizeof bike->front_contact); }]])
row(robots_write_their_record src/robots/robot_rider.cpp passes [[
void planted_own_robot(RobotRider *r) { r->learn_cancel = 3; }]])
row(race_writes_progress_and_reads src/race/race_riders.cpp passes [[
#include "race/race_gates.h"
#include "physics/physics_race.h"
void planted_own_progress(RaceProgress *g, const Bike *b)
{
    g->finished = b->gear == 1 && race.tick >= 3;
    race.drop_tick = 0;
    physics_race.drop_tick = 0;
}]])
row(a_field_named_like_the_bikes src/shell/control.cpp passes [[
void planted_own_inputs(ControlBikeInputs *out) { out->gear = 1; }]])
row(render_writes_the_look src/render/bike_look.cpp passes [[
void planted_own_look(void) { bike_look_at(0)->plate_texture = 0; }]])
row(reads_through_the_views src/ui/menu.cpp passes [[
#include "race/race_gates.h"
#include "robots/robot_rider.h"
int planted_views(const Bike *b) { return race_progress_view(b)->finished + robot_rider_view(b)->follow_index; }]])
row(data_writes_its_counters src/data/model.cpp passes [[
void planted_own_counter(void) { model_generation++; tex_memory = 0; }]])
row(the_clock_set_by_its_writer src/race/race_clock.cpp passes [[
void planted_own_clock(void) { race.tick = 1; }]])
row(physics_race_reset_by_its_source src/physics/physics_race.cpp passes [[
void planted_own_reset(void) { physics_race.tick = 0; }]])

list(FILTER hosts INCLUDE REGEX "\\.cpp$")
list(REMOVE_DUPLICATES hosts)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DCOMMANDS_ROOT=${SOURCE_DIR} -DCOMMANDS=${COMMANDS}
                        -DNINJA=${NINJA} -DSCRATCH=${root}/check -DJOBS=4 "-DFILES=${hosts}"
                        -P ${SOURCE_DIR}/cmake/check_ownership.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${root}")

set(failures "")
set(caught 0)
foreach(name IN LISTS rows)
  list(GET row_${name} 0 source)
  list(GET row_${name} 1 must)
  list(GET row_${name} 2 first)
  list(GET row_${name} 3 last)
  if(must STREQUAL "caught")
    list(GET row_${name} 4 at)
    if(NOT out MATCHES "${source}:${at}:[0-9]+: error")
      string(APPEND failures "${name}: no error at ${source}:${at}\n")
    else()
      math(EXPR caught "${caught} + 1")
    endif()
  elseif(must STREQUAL "passes")
    foreach(line RANGE ${first} ${last})
      if(out MATCHES "${source}:${line}:[0-9]+: error")
        string(APPEND failures "${name}: refused at ${source}:${line}\n")
      endif()
    endforeach()
  endif()
endforeach()
if(result EQUAL 0)
  string(APPEND failures "the check passed the planted tree\n")
endif()
if(failures)
  message(FATAL_ERROR "The ownership check judged the planted writes wrongly:\n${failures}\nIt said:\n${out}")
endif()
message(STATUS "Each of the ${caught} planted writes caught at its file and line; the owners' writes and the reads passed")
