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

# skarvo_test(NAME SOURCES... DEPS ...): one GoogleTest binary, its cases registered with CTest.
function(skarvo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/test_util.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} skarvo_digest GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    SKARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SKARVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Every test runs on an X display of its own (tests/support/with-display), which
  # also hands the sanitizer build's preload to the test alone.
  set(env "")
  if(TARGET skarvo_keep_loaded)
    add_dependencies(${name} skarvo_keep_loaded)
    set(env "SKARVO_TEST_PRELOAD=${SKARVO_TEST_PRELOAD}")
  endif()
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/with-display)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600 ENVIRONMENT "${env}")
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
