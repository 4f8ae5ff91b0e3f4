# Run as a test (cmake -DSOURCE_DIR=... [-DNM=... -DLIBRARIES=a;b] -P check_no_gl.cmake):
# the simulation reaches no GL, so it can be linked into a program without a GL
# context. The folders from util up to the one below render (read from the "Layer
# order" comment of src/CMakeLists.txt) include no GL header and call no GL entry
# point, directly or through the platform's gl_procs table; and, when the libraries
# are given, none of them leaves a gl* symbol or gl_procs to be resolved by the link.
# Reading the platform's capability record (gl_caps) and the GPU seam (gpu.h) stay
# allowed: those are the platform layer's own GL front.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layer_order.cmake)
layer_order("${SOURCE_DIR}" order)
list(FIND order render render_at)
if(render_at LESS 2)
  message(FATAL_ERROR "No layer order with render above the simulation in src/CMakeLists.txt")
endif()
math(EXPR last "${render_at} - 1")
set(folders "")
foreach(i RANGE 1 ${last})
  list(GET order ${i} name)
  list(APPEND folders ${name})
endforeach()

set(faults 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/${folder}/*.cpp"
       "${SOURCE_DIR}/src/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${SOURCE_DIR}/src/${source}" hits
         REGEX "#[ \t]*include[ \t]*<GL/|(^|[^A-Za-z0-9_])gl[A-Z][A-Za-z0-9]*[ \t]*\\(|gl_procs")
    foreach(line IN LISTS hits)
      string(STRIP "${line}" line)
      message(SEND_ERROR "src/${source} (${folder}) reaches GL: ${line}")
      math(EXPR faults "${faults} + 1")
    endforeach()
  endforeach()
endforeach()

if(NM AND LIBRARIES)
  include(${CMAKE_CURRENT_LIST_DIR}/nm_undefined.cmake)
  foreach(library IN LISTS LIBRARIES)
    nm_undefined("${library}" symbols)
    string(REGEX MATCHALL "(^|\n)(gl[A-Z][A-Za-z0-9_]*|gl_procs) " wanted "${symbols}")
    foreach(symbol IN LISTS wanted)
      string(STRIP "${symbol}" symbol)
      get_filename_component(name "${library}" NAME)
      message(SEND_ERROR "${name} needs ${symbol}")
      math(EXPR faults "${faults} + 1")
    endforeach()
  endforeach()
endif()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} GL use(s) in the simulation layers (${folders})")
endif()
list(LENGTH LIBRARIES checked)
message(STATUS "No GL in ${folders} (${checked} libraries checked)")
