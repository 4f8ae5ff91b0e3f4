# Run as a test (cmake -DSOURCE_DIR=... -P check_test_outputs.cmake): no test writes a
# file to a fixed path. Two runs of the suite side by side over the same build would
# write the same file at once, and one of them fails; so every picture or file a test
# writes goes under the test's own temporary folder (TempDir, tests/test_util.h), or is
# a "@" data name, which lands in the test's own home folder.
#
# Looked at: the writers img_write_png*, write_file, fopen with a "w" or "a" mode and
# std::ofstream. A path is fixed when the call's line names the build or source folder
# (SKARVO_BINARY_DIR, SKARVO_SOURCE_DIR, PROJECT_SOURCE_DIR), when its first argument is
# a variable of the same file set from one of those, or when it is a string literal
# that is not a "@" data name.
set(faults 0)
set(tree_folder "SKARVO_BINARY_DIR|SKARVO_SOURCE_DIR|PROJECT_SOURCE_DIR")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/tests" "${SOURCE_DIR}/tests/*.cpp" "${SOURCE_DIR}/tests/*.h")
include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)
foreach(source IN LISTS sources)
  source_lines("${SOURCE_DIR}/tests/${source}" lines)

  set(tree_vars "")
  foreach(line IN LISTS lines)
    if(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[^=][^\n]*(${tree_folder})")
      list(APPEND tree_vars "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "(^|[^A-Za-z0-9_])(img_write_png[a-z_]*|write_file|fopen|ofstream[ \t]+[A-Za-z_][A-Za-z0-9_]*)[ \t]*\\((.*)")
      continue()
    endif()
    set(call "${CMAKE_MATCH_2}")
    set(args "${CMAKE_MATCH_3}")
    if(call STREQUAL "fopen" AND NOT args MATCHES ",[ \t]*\"[wa]")
      continue()
    endif()
    set(fixed "")
    if(args MATCHES "${tree_folder}")
      set(fixed "names the build or source folder")
    elseif(args MATCHES "^[ \t(]*([A-Za-z_][A-Za-z0-9_]*)")
      list(FIND tree_vars "${CMAKE_MATCH_1}" found)
      if(found GREATER -1)
        set(fixed "'${CMAKE_MATCH_1}' is set from the build or source folder")
      endif()
    elseif(args MATCHES "^[ \t]*\"[^@]")
      set(fixed "a fixed file name")
    endif()
    if(fixed)
      string(STRIP "${line}" shown)
      string(REPLACE "<semicolon>" ";" shown "${shown}")
      message(SEND_ERROR "tests/${source}:${number}: writes to a fixed path (${fixed}): ${shown}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} write(s) to a fixed path; write under the test's TempDir instead")
endif()
message(STATUS "${count} test sources, none writes to a fixed path")
