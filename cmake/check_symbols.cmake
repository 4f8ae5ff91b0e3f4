# Run as a test (cmake -DSOURCE_DIR=... -DNM=... -DLIBRARIES=a;b -DRULES=ode;sdl;up
# [-DODE=libode.a -DREADELF=readelf] [-DDEFINED_BY=a;b] [-DDEPS_DIRS=<Ninja build dirs> -DNINJA=ninja]
# -P check_symbols.cmake): what the layers' libraries use, read from their symbols
# rather than from the spelling of their sources, so that a call split over lines, a
# call through a function pointer or a declaration written by hand is seen as well.
# Each library is a layer's, libskarvo_<layer>.a; each fault is named by its source and
# line where the objects carry debug information (nm -l), else by the archive member.
# - ode: above the physics the simulation is reached through the physics, not ODE: no
#   library but the physics' leaves one of ODE's symbols (those libode.a defines, given
#   as ODE) to be resolved by the link. The one exception is the world's creation and
#   end, which the program's start-up owns (src/shell/startup.cpp): ODE opened and
#   closed, the world made with its gravity and destroyed, the contact group made and
#   destroyed. The physics' inline readers (physics/physics_body.h, physics/ode_vec.h)
#   are compiled into the layers above them: a use from the code of a function that the
#   debug information places in src/physics (the relocation's section is that inline
#   function's own), or whose line lies there (a reader inlined into its caller), is the
#   physics' own. So the libraries are read with their debug information.
# - sdl: only the platform layer uses SDL: no other library leaves an SDL_ symbol to be
#   resolved, and no other source includes an SDL header (read from the Ninja builds'
#   own record of the headers each object included, `ninja -t deps`, in DEPS_DIRS).
# - up: no library calls a higher layer's function (a hand-written declaration passes
#   the include check but not this): none leaves a symbol to be resolved that the
#   library of a higher layer defines (DEFINED_BY, default LIBRARIES). The order is
#   the "Layer order" comment of src/CMakeLists.txt; layers of one rank may call each
#   other. Hooks are data (tables of pointers), not symbols.
cmake_minimum_required(VERSION 3.19)
foreach(v SOURCE_DIR NM LIBRARIES RULES)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_symbols.cmake needs -D${v}=...")
  endif()
endforeach()
if(NOT DEFINED DEFINED_BY)
  set(DEFINED_BY "${LIBRARIES}")
endif()
set(world_owner startup.cpp.o)
set(world_calls dInitODE2 dCloseODE dWorldCreate dWorldSetGravity dWorldDestroy dJointGroupCreate
                dJointGroupDestroy)

# The layers' ranks, lowest 0.
include(${CMAKE_CURRENT_LIST_DIR}/layer_order.cmake)
layer_order("${SOURCE_DIR}" layers)

set(faults 0)
function(fault text)
  message(SEND_ERROR "${text}")
  math(EXPR n "${faults} + 1")
  set(faults ${n} PARENT_SCOPE)
endfunction()

function(library_layer library out)
  get_filename_component(name "${library}" NAME)
  string(REGEX REPLACE "^libskarvo_([a-z]+)\\.a$" "\\1" layer "${name}")
  if(NOT DEFINED rank_${layer})
    message(FATAL_ERROR "${library}: not the library of a layer (libskarvo_<layer>.a)")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Symbols defined (text, data, bss, read-only; not weak) by a library, as variables
# def_<symbol> holding `what`.
function(note_defined library what)
  execute_process(COMMAND ${NM} --defined-only --format=posix "${library}" OUTPUT_VARIABLE out
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  string(REGEX MATCHALL "(^|\n)[A-Za-z_.$][A-Za-z0-9_.$]* [TDBR] " found "${out}")
  foreach(s IN LISTS found)
    string(REGEX REPLACE "^\n?([^ ]+) .*" "\\1" s "${s}")
    set(def_${s} "${what}" PARENT_SCOPE)
  endforeach()
endfunction()

list(FIND RULES ode want_ode)
list(FIND RULES sdl want_sdl)
list(FIND RULES up want_up)
if(want_ode GREATER -1)
  if(NOT ODE)
    message(FATAL_ERROR "The ode rule needs -DODE=<libode.a>")
  endif()
  note_defined("${ODE}" ODE)
endif()
if(want_up GREATER -1)
  foreach(library IN LISTS DEFINED_BY)
    library_layer("${library}" layer)
    note_defined("${library}" "${layer}")
  endforeach()
endif()

set(checked 0)
foreach(library IN LISTS LIBRARIES)
  library_layer("${library}" layer)
  get_filename_component(name "${library}" NAME)
  execute_process(COMMAND ${NM} -l --undefined-only --format=posix "${library}" OUTPUT_VARIABLE out
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  math(EXPR checked "${checked} + 1")
  # Member headers ("lib.a[x.o]:") and undefined symbols ("name U [file:line]").
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(member "")
  foreach(line IN LISTS lines)
    if(line MATCHES "\\[([^]]+)\\]:$")
      set(member "${CMAKE_MATCH_1}")
      continue()
    endif()
    if(NOT line MATCHES "^([^ ]+) U")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    if(symbol MATCHES "^__(asan|ubsan|tsan|sanitizer)")
      continue()
    endif()
    set(where "${name}[${member}]")
    if(line MATCHES "(^|[ \t/])(src/[^:]+:[0-9]+)$")
      set(where "${CMAKE_MATCH_2}")
    endif()
    if(want_ode GREATER -1 AND "${def_${symbol}}" STREQUAL "ODE" AND NOT DEFINED where_${member}_${symbol})
      set(where_${member}_${symbol} "${where}")
    endif()
    if(want_sdl GREATER -1 AND NOT layer STREQUAL "platform" AND symbol MATCHES "^SDL_")
      fault("${where}: ${layer} uses SDL (${symbol}), which only the platform layer may")
    endif()
    if(want_up GREATER -1 AND DEFINED def_${symbol} AND NOT "${def_${symbol}}" STREQUAL "ODE")
      set(owner "${def_${symbol}}")
      if(rank_${owner} GREATER rank_${layer})
        fault("${where}: ${layer} calls ${symbol} of ${owner}, a higher layer")
      endif()
    endif()
  endforeach()

  if(want_ode GREATER -1 AND NOT layer STREQUAL "physics")
    # The functions defined here whose code lies in src/physics (the physics' inline
    # readers, kept out of line in an unoptimised build).
    execute_process(COMMAND ${NM} -l --defined-only --format=posix "${library}" OUTPUT_VARIABLE out)
    string(REGEX MATCHALL "[^\n]+ [TtWw] [^\n]*[ \t/]src/physics/[^\n]*" found "${out}")
    foreach(line IN LISTS found)
      string(REGEX REPLACE "^([^ ]+) .*" "\\1" s "${line}")
      set(physics_code_${s} 1)
    endforeach()
    # Every relocation that refers to an ODE symbol, by the section it is in.
    execute_process(COMMAND ${READELF} -rW "${library}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${READELF} failed on ${library}")
    endif()
    string(REGEX MATCHALL "File: [^\n]*|Relocation section '[^']*'|[^\n ]+ [-+] [0-9a-f]+\n" lines "${out}")
    set(member "")
    set(function "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^File: .*\\(([^)]+)\\)$")
        set(member "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^Relocation section '\\.rela\\.text\\.?(.*)'")
        set(function "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^Relocation section")
        set(function "")
      elseif(line MATCHES "^([^ ]+) ")
        set(symbol "${CMAKE_MATCH_1}")
        if(NOT "${def_${symbol}}" STREQUAL "ODE" OR reported_${member}_${symbol})
          continue()
        endif()
        set(where "${where_${member}_${symbol}}")
        if(NOT where)
          set(where "${name}[${member}]")
        endif()
        if((function AND physics_code_${function}) OR where MATCHES "^src/physics/")
          continue()  # the physics' own reader
        endif()
        if(layer STREQUAL "shell" AND member STREQUAL world_owner AND symbol IN_LIST world_calls)
          continue()
        endif()
        set(reported_${member}_${symbol} 1)
        fault("${where}: ${layer} calls ODE directly (${symbol}), not through the physics")
      endif()
    endforeach()
  endif()
endforeach()

# The headers each object included, as the Ninja builds recorded them.
set(objects 0)
if(want_sdl GREATER -1 AND DEPS_DIRS)
  if(NOT NINJA)
    set(NINJA ninja)
  endif()
  foreach(dir IN LISTS DEPS_DIRS)
    execute_process(COMMAND ${NINJA} -C "${dir}" -t deps OUTPUT_VARIABLE out RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "No include records in ${dir} (ninja -t deps)")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${out}")
    set(source "")
    set(next_is_source 0)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^ ")
        set(next_is_source 1)  # an object; its first dependency is its source
        continue()
      endif()
      string(STRIP "${line}" path)
      if(next_is_source)
        set(next_is_source 0)
        set(source "")
        if(path MATCHES "(^|/)src/(([a-z]+)/.*\\.cpp)$" AND NOT CMAKE_MATCH_3 STREQUAL "platform")
          set(source "src/${CMAKE_MATCH_2}")
          math(EXPR objects "${objects} + 1")
        endif()
        continue()
      endif()
      if(source AND path MATCHES "/SDL2?/[^/]+$")
        fault("${source} includes SDL (${path}), which only the platform layer may")
        set(source "")  # once per source
      endif()
    endforeach()
  endforeach()
endif()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} use(s) against the layers (${RULES})")
endif()
message(STATUS "${checked} libraries and the includes of ${objects} objects checked: no use against the layers (${RULES})")
