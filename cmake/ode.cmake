# The ODE every program, test and benchmark links: the static library that
# scripts/build-ode builds from Debian's source with our patch (scripts/install-deps
# runs it; make run, test, bench and fuzz do that first). SKARVO_ODE_PREFIX names the
# prefix it was installed into: build/ode/prefix, or build/ode/prefix-tsan for the
# ThreadSanitizer build (scripts/install-deps tsan). The system's libode is never used.

set(SKARVO_ODE_PREFIX "${PROJECT_SOURCE_DIR}/build/ode/prefix" CACHE PATH
  "Prefix of the ODE built by scripts/build-ode (build/ode/prefix-tsan for ThreadSanitizer)")

set(skarvo_ode_library "${SKARVO_ODE_PREFIX}/lib/libode.a")
set(skarvo_ode_stamp "${SKARVO_ODE_PREFIX}/skarvo-ode.stamp")
if(NOT EXISTS "${skarvo_ode_library}" OR NOT EXISTS "${skarvo_ode_stamp}"
   OR NOT EXISTS "${SKARVO_ODE_PREFIX}/include/ode/ode.h")
  message(FATAL_ERROR "The ODE built for Skarvo is missing in ${SKARVO_ODE_PREFIX} "
    "(no lib/libode.a, include/ode/ode.h or skarvo-ode.stamp). Build it with "
    "scripts/install-deps (scripts/install-deps tsan for build/ode/prefix-tsan), or point "
    "SKARVO_ODE_PREFIX at the prefix it was installed into.")
endif()
# A rebuilt ODE (new stamp) configures again, so the version logged below follows it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${skarvo_ode_stamp}")
file(STRINGS "${skarvo_ode_stamp}" skarvo_ode_source REGEX "^source ")
string(REGEX REPLACE "^source " "" SKARVO_ODE_SOURCE_VERSION "${skarvo_ode_source}")

# Static ODE needs what its shared library would have pulled in: libccd, threads, libm.
pkg_check_modules(CCD REQUIRED IMPORTED_TARGET ccd)
add_library(skarvo_ode STATIC IMPORTED GLOBAL)
set_target_properties(skarvo_ode PROPERTIES
  IMPORTED_LOCATION "${skarvo_ode_library}"
  INTERFACE_INCLUDE_DIRECTORIES "${SKARVO_ODE_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "PkgConfig::CCD;Threads::Threads;m")
message(STATUS "ODE: ${skarvo_ode_library} (Debian source ${SKARVO_ODE_SOURCE_VERSION})")
