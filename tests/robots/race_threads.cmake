# Read by CTest after the tests of test_robot_races are listed. Each field of
# RaceThreads.SameAsOnTheGameThread/FIELDWithNWorkers compares its race with the one
# RaceThreadsOnTheGameThread.Records/FIELD recorded: that recording is the fixture the
# field's comparisons require, so CTest runs it first (and only for the fields
# selected). (No PROCESSORS for the workers: CTest fills free slots with whatever fits,
# so a test that needs eight at once would wait for the end of the run.)
foreach(test IN LISTS test_robot_races_TESTS)
  if(test MATCHES "^RaceThreadsOnTheGameThread\\.Records/(.+)$")
    set_tests_properties("${test}" PROPERTIES FIXTURES_SETUP "race_threads_${CMAKE_MATCH_1}")
  elseif(test MATCHES "^RaceThreads\\.SameAsOnTheGameThread/(.+)With[0-9]+Workers?$")
    set_tests_properties("${test}" PROPERTIES FIXTURES_REQUIRED "race_threads_${CMAKE_MATCH_1}")
  endif()
endforeach()
