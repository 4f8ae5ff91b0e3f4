# Included by the checks that compile the program's sources themselves: each source of
# src/ compiled as the build compiles it (its command from the build's
# compile_commands.json), with extra flags, many at once through Ninja.
#
# compile_sources(OUT_VAR
#   COMMANDS <compile_commands.json>  the build's compile commands
#   ROOT <dir>                        the tree those commands name (its src/ is replaced)
#   TREE <dir>                        the tree to compile (ROOT itself, or a copy of it)
#   WORK <dir>                        a folder of the caller's own (emptied first)
#   NINJA <program> [JOBS n]
#   [FILES src/a.cpp ...]             only these sources (default: every .cpp of src/)
#   [SYNTAX_ONLY]                     -fsyntax-only: nothing is written but the includes
#   [FLAGS <flags> ...])              added after the command's own; in each, @LAYER@
#                                     is the source's folder under src/ in upper case
#                                     (platform/sdl is PLATFORM) and @STEM@ its name
#                                     without the extension in upper case
# Each source gets its object (unless SYNTAX_ONLY) and its list of included files in
# WORK (Ninja keeps them: `ninja -C WORK -t deps`). OUT_VAR is set to what the
# compilers printed, with TREE's path taken off, and OUT_VAR_status to Ninja's exit
# status (non-zero when any source failed to compile).
function(compile_sources out)
  cmake_parse_arguments(ARG "SYNTAX_ONLY" "COMMANDS;ROOT;TREE;WORK;NINJA;JOBS" "FILES;FLAGS" ${ARGN})
  foreach(v COMMANDS ROOT TREE WORK NINJA)
    if(NOT ARG_${v})
      message(FATAL_ERROR "compile_sources needs ${v}")
    endif()
  endforeach()
  if(NOT ARG_JOBS)
    set(ARG_JOBS 4)
  endif()
  file(READ "${ARG_COMMANDS}" json)
  string(JSON count LENGTH "${json}")
  math(EXPR last "${count} - 1")
  file(REMOVE_RECURSE "${ARG_WORK}")
  file(MAKE_DIRECTORY "${ARG_WORK}")
  set(ninja "rule cxx\n  command = cd $dir && $cmd\n  deps = gcc\n  depfile = $out.d\n  description = $src\n")
  set(compiled 0)
  set(done "")
  foreach(i RANGE ${last})
    string(JSON file GET "${json}" ${i} file)
    if(NOT file MATCHES "^${ARG_ROOT}/src/(.*)\\.cpp$")
      continue()
    endif()
    set(relative "src/${CMAKE_MATCH_1}.cpp")
    if(ARG_FILES AND NOT relative IN_LIST ARG_FILES)
      continue()
    endif()
    # A source some test or tool target builds again is compiled once, as the
    # program's library builds it (its object under src/ of the build).
    string(JSON command GET "${json}" ${i} command)
    if(NOT command MATCHES " -o src/" OR relative IN_LIST done)
      continue()
    endif()
    list(APPEND done "${relative}")
    string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" layer "${relative}")
    string(TOUPPER "${layer}" layer)
    get_filename_component(stem "${relative}" NAME_WE)
    string(TOUPPER "${stem}" stem)
    string(JSON dir GET "${json}" ${i} directory)
    # The command without its output and input; the tree's sources in place of ROOT's.
    string(REGEX REPLACE " -o [^ ]+" "" command "${command}")
    string(REGEX REPLACE " -c [^ ]+$" "" command "${command}")
    string(REPLACE "${ARG_ROOT}/src" "${ARG_TREE}/src" command "${command}")
    string(REPLACE "@LAYER@" "${layer}" flags "${ARG_FLAGS}")
    string(REPLACE "@STEM@" "${stem}" flags "${flags}")
    list(JOIN flags " " flags)
    set(object "${ARG_WORK}/${relative}.o")  # named as the build names it: x.cpp.o
    if(ARG_SYNTAX_ONLY)
      set(output "-fsyntax-only")
    else()
      set(output "-o ${object}")
    endif()
    set(cmd "${command} ${flags} -MD -MF ${object}.d ${output} -c ${ARG_TREE}/${relative}")
    string(REPLACE "$" "$$" cmd "${cmd}")
    string(APPEND ninja "build ${object}: cxx ${ARG_TREE}/${relative}\n  dir = ${dir}\n  cmd = ${cmd}\n"
           "  src = ${relative}\n")
    math(EXPR compiled "${compiled} + 1")
  endforeach()
  if(compiled EQUAL 0)
    message(FATAL_ERROR "No source of ${ARG_ROOT}/src in ${ARG_COMMANDS}")
  endif()
  file(WRITE "${ARG_WORK}/build.ninja" "${ninja}")
  execute_process(COMMAND "${ARG_NINJA}" -C "${ARG_WORK}" -k 0 -j ${ARG_JOBS} --quiet
                  OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
  string(REPLACE "${ARG_TREE}/" "" said "${said}")
  set(${out} "${said}" PARENT_SCOPE)
  set(${out}_status "${status}" PARENT_SCOPE)
  set(${out}_count "${compiled}" PARENT_SCOPE)
endfunction()
