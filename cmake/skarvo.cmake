# Helpers shared by the subsystem folders.

# skarvo_library(NAME SOURCES... [DEPS ...]): one static library of a subsystem. A
# subsystem with no sources yet becomes an interface library, so upper layers can
# name it already.
function(skarvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The tools the tests run (datagen, saf_pack): this build's, or those of the build its
# generated data comes from.
set(SKARVO_TEST_TOOLS_DIR ${PROJECT_BINARY_DIR}/tools)
if(SKARVO_DATA_FROM)
  set(SKARVO_TEST_TOOLS_DIR ${SKARVO_DATA_FROM}/tools)
endif()

# skarvo_test(NAME SOURCES... DEPS ...): one GoogleTest binary, its cases registered with CTest.
function(skarvo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/test_util.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} skarvo_digest GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    SKARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SKARVO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    SKARVO_TOOLS_DIR="${SKARVO_TEST_TOOLS_DIR}")
  # Every test runs on an X display of its own (tests/support/with-display), which
  # also hands the sanitizer build's preload to the test alone.
  set(env "")
  if(TARGET skarvo_keep_loaded)
    add_dependencies(${name} skarvo_keep_loaded)
    set(env "SKARVO_TEST_PRELOAD=${SKARVO_TEST_PRELOAD}")
  endif()
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/with-display)
  # No timeout of its own: each part of make test gives its tests one that fits its
  # build (scripts/run-tests, make tsan).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${env}")
endfunction()

# skarvo_subsystem_tests(SUB DEPS ...): every tests/SUB/*_test.cpp in one binary test_SUB.
function(skarvo_subsystem_tests sub)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(sources)
    skarvo_test(test_${sub} SOURCES ${sources} DEPS ${ARG_DEPS} LABELS ${sub})
    # The test tracks that tests/data/datagen_fixture.h writes take their riding lines
    # from these, so a binary built alone has them too.
    add_dependencies(test_${sub} datagen_fixture_lines)
  endif()
endfunction()

# skarvo_thread_tests(TARGET LABEL REGEX): the tests of TARGET whose names match REGEX
# run code on the worker threads (the pool, the world step's islands, the race step's
# fan-outs); they get the label "threads" beside LABEL, and make tsan runs those. A
# test of N workers asks CTest for N + 1 processors, at most 3 (the workers spin within
# a run): a parallel run puts fewer threads on the cores than it would, and a test that
# asks for more would wait for that many free processors until the end of the run.
function(skarvo_thread_tests target label regex)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_threads.cmake)
  file(WRITE ${file}
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  if(test MATCHES [[${regex}]])\n"
    "    set(processors 1)\n"
    "    if(test MATCHES [[With([0-9]+)Workers?$]])\n"
    "      math(EXPR processors \"\${CMAKE_MATCH_1} + 1\")\n"
    "      if(processors GREATER 3)\n"
    "        set(processors 3)\n"
    "      endif()\n"
    "    endif()\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${label};threads\" PROCESSORS \${processors})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
