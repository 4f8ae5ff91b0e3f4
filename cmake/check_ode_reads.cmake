# Run as a test (cmake -DSOURCE_DIR=... -P check_ode_reads.cmake): the layers above the
# physics read bikes' bodies and joints through the physics (physics/physics_body.h),
# not through ODE: no dBodyGet*, dJointGet* or dBodyVector*World call in src/ outside
# src/physics.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
set(faults 0)
foreach(source IN LISTS sources)
  if(source MATCHES "^physics/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" hits REGEX "d(Body|Joint)Get[A-Za-z]*[ \t]*\\(|dBodyVector(To|From)World")
  foreach(line IN LISTS hits)
    string(STRIP "${line}" line)
    message(SEND_ERROR "src/${source} reads ODE directly: ${line}")
    math(EXPR faults "${faults} + 1")
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} direct ODE read(s) outside src/physics")
endif()
message(STATUS "No direct ODE read outside src/physics")
