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

# skarvo_test(NAME SOURCES... DEPS ... [LOCK resource]): one GoogleTest binary, its cases
# registered with CTest; cases of binaries that name the same LOCK never run at once.
function(skarvo_test name)
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/test_util.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} skarvo_digest GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    SKARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SKARVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600 ${lock})
endfunction()

# skarvo_subsystem_tests(SUB DEPS ... [LOCK resource]): every tests/SUB/*_test.cpp in one
# binary test_SUB.
function(skarvo_subsystem_tests sub)
  cmake_parse_arguments(ARG "" "LOCK" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(sources)
    skarvo_test(test_${sub} SOURCES ${sources} DEPS ${ARG_DEPS} LABELS ${sub} LOCK "${ARG_LOCK}")
  endif()
endfunction()
