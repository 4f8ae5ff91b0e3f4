cmake_minimum_required(VERSION 3.25)
# Run as a test (cmake -DSOURCE_DIR=... -P check_layers.cmake): no source in a lower
# layer's folder of src/ includes a header of a higher layer. The order is read from
# the "Layer order" comment of src/CMakeLists.txt: folders separated by "<" from the
# lowest up; folders separated by "," share a rank (they may include each other). An
# include is taken where the compiler finds it, "../" resolved.
include(${CMAKE_CURRENT_LIST_DIR}/layer_order.cmake)
layer_order("${SOURCE_DIR}" known)
list(LENGTH known count)

set(faults 0)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED rank_${folder})
    message(SEND_ERROR "src/${source}: folder '${folder}' is not in the layer order")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
  get_filename_component(source_dir "${SOURCE_DIR}/src/${source}" DIRECTORY)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
    # Where the compiler finds it: beside the source first, then from src/; with "../"
    # and "./" taken out, so that "../render/x.h" counts as render.
    set(resolved "${source_dir}/${path}")
    if(NOT EXISTS "${resolved}")
      set(resolved "${SOURCE_DIR}/src/${path}")
    endif()
    cmake_path(NORMAL_PATH resolved)
    file(RELATIVE_PATH relative "${SOURCE_DIR}/src" "${resolved}")
    string(REGEX MATCH "^[^/]+" target "${relative}")
    if(DEFINED rank_${target} AND rank_${target} GREATER rank_${folder})
      message(SEND_ERROR "src/${source} (${folder}) includes a higher layer: ${line}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) against the layer order")
endif()
message(STATUS "${count} layers, no include against their order")
