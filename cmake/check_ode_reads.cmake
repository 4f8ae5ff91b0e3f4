# Run as a test (cmake -DSOURCE_DIR=... -P check_ode_reads.cmake): the layers above the
# physics reach the simulation through the physics, not through ODE. Outside src/physics
# no source calls ODE's body, joint, geometry, space, world or mass functions: neither to
# read (dBodyGet*, dJointGet*, dGeomGet*, dBodyVector*World: physics/physics_body.h
# reads for them) nor to change anything (the contact group is emptied, bikes are
# placed and pushed through the physics' own calls).
# The one exception is the world's creation and end, which the program's start-up and
# shutdown own (src/shell/startup.cpp, startup_physics_*): ODE opened and closed, the
# world made with its gravity and destroyed, the contact group made and destroyed.
cmake_minimum_required(VERSION 3.25)
set(world_owner "shell/startup.cpp")
set(world_calls dInitODE2 dCloseODE dWorldCreate dWorldSetGravity dWorldDestroy dJointGroupCreate
                dJointGroupDestroy)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
set(call_regex "(^|[^A-Za-z0-9_])(d(Body|Joint|Geom|Space|World|Mass|Collide|InitODE|CloseODE)[A-Za-z0-9_]*)[ \t]*\\(")
set(faults 0)
foreach(source IN LISTS sources)
  if(source MATCHES "^physics/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" lines REGEX "${call_regex}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    # Every call on the line, each judged by its own name.
    string(REGEX MATCHALL "${call_regex}" calls "${line}")
    foreach(call IN LISTS calls)
      string(REGEX REPLACE "${call_regex}" "\\2" name "${call}")
      if(name MATCHES "ID$")
        continue()  # a handle type (dBodyID (x)), not a call
      endif()
      if(source STREQUAL world_owner AND name IN_LIST world_calls)
        continue()
      endif()
      if(name MATCHES "^d(Body|Joint|Geom)Get|^dBodyVector(To|From)World$")
        message(SEND_ERROR "src/${source} reads ODE directly (${name}): ${line}")
      else()
        message(SEND_ERROR "src/${source} changes ODE directly (${name}): ${line}")
      endif()
      math(EXPR faults "${faults} + 1")
    endforeach()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} direct ODE call(s) outside src/physics")
endif()
message(STATUS "No direct ODE call outside src/physics but the world's creation in src/${world_owner}")
