cmake_minimum_required(VERSION 3.19)

# Run as a test (cmake -DSOURCE_DIR=... -DCOMMANDS=<compile_commands.json> -DNINJA=...
# -DNM=... -DREADELF=... -DAR=... -DODE=libode.a -DLIBRARIES=<the layers' libraries>
# -DWORK_DIR=... -P layer_symbols_planted.cmake): the symbol checks catch an ODE call
# above the physics, an SDL call or include outside the platform layer and a call up a
# layer, in each form, planted in an existing source of another layer, each at its file
# and line; and they pass the physics' and the platform's own calls, the physics'
# inline readers compiled into the layers above, start-up's world and a call between
# layers of one rank. The tree's src/ is copied and each row's code appended to its
# source in the copy; the planted sources are compiled as the build compiles them (with
# debug information), put into libraries of their layers, and checked; a higher
# layer's functions are those the build's own libraries define.

include(${SOURCE_DIR}/cmake/plant_tree.cmake)
plant_tree("${SOURCE_DIR}" "${WORK_DIR}/layer_symbols_planted")

set(rows "")
set(hosts "")
# row(NAME SOURCE EXPECTED code): code appended to SOURCE of the copy. EXPECTED is the
# text the check must report at SOURCE and one of the row's lines ("SOURCE:LINE: TEXT"),
# "include" for an SDL include reported by source, or "passes" when nothing of SOURCE
# may be named.
function(row name source expected code)
  plant_code("${source}" "${code}" first last)
  set(row_${name}_source "${source}" PARENT_SCOPE)
  set(row_${name}_expected "${expected}" PARENT_SCOPE)
  set(row_${name}_first "${first}" PARENT_SCOPE)
  set(row_${name}_last "${last}" PARENT_SCOPE)
  set(rows ${rows} ${name} PARENT_SCOPE)
  set(hosts ${hosts} ${source} PARENT_SCOPE)
endfunction()

# ---- ODE above the physics --------------------------------------------------------
row(world_made_by_the_race src/race/race_standings.cpp "race calls ODE directly (dWorldCreate)" [[
#include <ode/ode.h>
void planted_world(void) { dWorldCreate(); }]])
row(body_moved_by_render src/render/flare.cpp "render calls ODE directly (dBodySetPosition)" [[
#include <ode/ode.h>
void planted_move(dBodyID b) { dBodySetPosition(b, 0, 0, 0); }]])
row(geometry_read_by_ui src/ui/text.cpp "ui calls ODE directly (dGeomGetPosition)" [[
#include <ode/ode.h>
const dReal *planted_geometry(dGeomID g) { return dGeomGetPosition(g); }]])
row(call_split_over_two_lines src/robots/robot_plan.cpp "robots calls ODE directly (dBodyGetAngularVel)" [[
#include <ode/ode.h>
const dReal *planted_split(dBodyID b)
{
    return dBodyGetAngularVel
        (b);
}]])
row(call_through_a_function_pointer src/sound/engsnd.cpp "sound calls ODE directly (dBodyGetForce)" [[
#include <ode/ode.h>
const dReal *planted_pointer(dBodyID b)
{
    const dReal *(*get)(dBodyID) = dBodyGetForce;
    return get(b);
}]])
row(are_connected src/net/net_state.cpp "net calls ODE directly (dAreConnected)" [[
#include <ode/ode.h>
int planted_connected(dBodyID a, dBodyID b) { return dAreConnected(a, b); }]])
row(physics_calls_ode src/physics/bike_control.cpp passes [[
const dReal *planted_physics(dBodyID b) { return dBodyGetPosition(b); }]])
row(reader_of_the_physics src/render/camera.cpp passes [[
const dReal *planted_reader(dBodyID b) { return physics_body_velocity(b); }]])
row(world_of_the_start_up src/shell/startup.cpp passes [[
void planted_start_up(void) { dWorldDestroy(dWorldCreate()); }]])

# ---- SDL outside the platform layer ---------------------------------------------------
row(sdl_called_by_ui src/ui/menu_net.cpp "ui uses SDL (SDL_GetTicks)" [[
#include <SDL2/SDL.h>
unsigned planted_ticks(void) { return SDL_GetTicks(); }]])
row(sdl_included_by_ui src/ui/menu_net.cpp include "")
row(sdl_included_by_the_terrain src/terrain/tile.cpp include [[
#include <SDL2/SDL_keycode.h>
int planted_key(void) { return SDLK_a; }]])
row(sdl_of_the_platform src/platform/sdl/sdl_keys.cpp passes [[
unsigned planted_platform_ticks(void) { return SDL_GetTicks(); }]])

# ---- Calls up a layer --------------------------------------------------------------
row(hand_written_declaration src/terrain/track.cpp "terrain calls _Z14render_set_sunv of render" [[
void render_set_sun(void);
void planted_up(void)
{
    render_set_sun();
}]])
row(same_rank src/net/udp.cpp passes [[
struct EngineSound;
void engsnd_free(EngineSound *e);
void planted_same_rank(EngineSound *e) { engsnd_free(e); }]])

list(REMOVE_DUPLICATES hosts)
include(${SOURCE_DIR}/cmake/compile_sources.cmake)
compile_sources(said COMMANDS "${COMMANDS}" ROOT "${SOURCE_DIR}" TREE "${tree}" WORK "${root}/objects" NINJA "${NINJA}"
                JOBS 4 FILES ${hosts} FLAGS -g)
if(NOT said_status EQUAL 0)
  file(REMOVE_RECURSE "${root}")
  message(FATAL_ERROR "The planted sources did not compile:\n${said}")
endif()
# The planted objects as libraries of their layers.
set(planted "")
foreach(source IN LISTS hosts)
  string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" layer "${source}")
  set(library "${root}/libskarvo_${layer}.a")
  execute_process(COMMAND ${AR} qc "${library}" "${root}/objects/${source}.o" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${AR} failed on ${library}")
  endif()
  list(APPEND planted "${library}")
endforeach()
list(REMOVE_DUPLICATES planted)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DNM=${NM} -DREADELF=${READELF} -DODE=${ODE}
                        -DNINJA=${NINJA} "-DLIBRARIES=${planted}" "-DDEFINED_BY=${LIBRARIES}" "-DRULES=ode;sdl;up"
                        -DDEPS_DIRS=${root}/objects -P ${SOURCE_DIR}/cmake/check_symbols.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${root}")
# CMake wraps long messages: compare with the line breaks and indents taken out.
string(REGEX REPLACE "\n[ \t]*" " " said "${out}")

set(failures "")
foreach(name IN LISTS rows)
  set(source "${row_${name}_source}")
  set(expected "${row_${name}_expected}")
  set(found 0)
  if(expected STREQUAL "include")
    string(FIND "${said}" "${source} includes SDL" at)
    if(at GREATER -1)
      set(found 1)
    endif()
  elseif(expected STREQUAL "passes")
    # Nothing of the source named (the line of an inline reader's use may be its own).
    string(FIND "${said}" "${source}:" at)
    string(FIND "${said}" "${source} " at_include)
    if(at GREATER -1 OR at_include GREATER -1)
      set(found 1)
    endif()
  else()
    foreach(line RANGE ${row_${name}_first} ${row_${name}_last})
      string(FIND "${said}" "${source}:${line}: ${expected}" at)
      if(at GREATER -1)
        set(found 1)
      endif()
    endforeach()
  endif()
  if(expected STREQUAL "passes" AND found)
    string(APPEND failures "${name}: refused in ${source}\n")
  elseif(NOT expected STREQUAL "passes" AND NOT found)
    string(APPEND failures "${name}: not reported as '${expected}' at ${source}\n")
  endif()
endforeach()
if(result EQUAL 0)
  string(APPEND failures "the checks passed the planted libraries\n")
endif()
if(failures)
  message(FATAL_ERROR "The symbol checks judged the planted sources wrongly:\n${failures}\nThey said:\n${out}")
endif()
message(STATUS "Every planted ODE, SDL and up-layer use caught at its source; the layers' own passed")
