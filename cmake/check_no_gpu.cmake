# Run as a test (cmake -DNM=... -DLIBRARIES=a;b -P check_no_gpu.cmake): the bike
# physics needs no GPU. What a bike is drawn with is render's look of its slot, so the
# libraries given leave none of the GPU seam (gpu), the capability record (gl_caps,
# texture_units) or the texture, image and model caches (tex_*, img_*, model_*) to be
# resolved by the link.
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/nm_undefined.cmake)
set(faults 0)
foreach(library IN LISTS LIBRARIES)
  nm_undefined("${library}" symbols DEMANGLE)
  string(REGEX MATCHALL "(^|\n)(gpu|gl_caps|texture_units|tex_[a-z0-9_]+|img_[a-z0-9_]+|model_[a-z0-9_]+)[ (]"
         wanted "${symbols}")
  list(REMOVE_DUPLICATES wanted)
  foreach(symbol IN LISTS wanted)
    string(REGEX REPLACE "[ (\n]" "" symbol "${symbol}")
    get_filename_component(name "${library}" NAME)
    message(SEND_ERROR "${name} needs ${symbol}")
    math(EXPR faults "${faults} + 1")
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} use(s) of the GPU or the asset caches")
endif()
list(LENGTH LIBRARIES checked)
message(STATUS "No GPU or asset cache needed by ${checked} librar(y/ies)")
