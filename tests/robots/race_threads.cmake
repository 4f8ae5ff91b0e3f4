# Read by CTest after the tests of test_robot_races are listed. RaceThreadsRun.Records/
# FIELDCOUNT records one run of a field (on the game thread alone or with a count of
# workers) and RaceThreads.FIELD(Is|Are)TheSameForAnyThreads compares the field's
# records: its runs are the fixture the comparison requires, so CTest runs them first
# and side by side (and only those of the fields selected).
foreach(test IN LISTS test_robot_races_TESTS)
  if(test MATCHES "^RaceThreadsRun\\.Records/(.+)(OnTheGameThread|With[0-9]+Workers?)$")
    set_tests_properties("${test}" PROPERTIES FIXTURES_SETUP "race_threads_${CMAKE_MATCH_1}")
  elseif(test MATCHES "^RaceThreads\\.(.+)(Is|Are)TheSameForAnyThreads$")
    set_tests_properties("${test}" PROPERTIES FIXTURES_REQUIRED "race_threads_${CMAKE_MATCH_1}")
  endif()
endforeach()
