# Read by CTest in every test folder once its tests are listed. The longest tests with
# about what each takes (seconds, alone on a quiet machine), so that a parallel run
# starts them first even without the timings CTest keeps from earlier runs (a fresh
# build folder): a long test started last would make the whole run wait for it.
# Names of tests that are not in the folder are passed over.
set(skarvo_test_costs
  "RaceThreadsRun.Records/HundredSixtyRobotsOnTheGameThread" 20
  "RaceThreadsRun.Records/HundredSixtyRobotsWith1Worker" 20
  "RaceThreadsRun.Records/HundredSixtyRobotsWith2Workers" 16
  "RaceThreadsRun.Records/HundredSixtyRobotsWith4Workers" 12
  "RaceThreadsRun.Records/HundredSixtyRobotsWith7Workers" 10
  "RaceThreadsRun.Records/FortyRobotsOnTheGameThread" 15
  "RaceThreadsRun.Records/FortyRobotsWith1Worker" 15
  "RaceThreadsRun.Records/FortyRobotsWith2Workers" 13
  "RaceThreadsRun.Records/FortyRobotsWith4Workers" 11
  "RaceThreadsRun.Records/FortyRobotsWith7Workers" 10
  "FullLock/LeaningOnTheGate.FullLockFromTheCountdownLeavesEveryGateWithinThreeSeconds/Left" 27
  "FullLock/LeaningOnTheGate.FullLockFromTheCountdownLeavesEveryGateWithinThreeSeconds/Right" 27
  "StonebrookPlayback.PlaybackResultsAreTheLiveRacesEveryWayOfWatching" 26
  "StonebrookRaces.SixNovicesAndSixExpertsFinishThreeLapsExpertsFaster" 25
  "StonebrookRaces.FortyRobotsRideTheSameWayTwice" 23
  "PlayerAtTheGate.RevvingFromTheCountdownEveryBikeLeavesAtTheDrop" 23
  "RaceMenus.ALapRiddenWithTheKeysAlongARobotLineShowsOnThePitboard" 22
  "DatagenDeterminism.TwoRunsWriteTheSameBytes" 21
  "TrackFrame.KeyframeCamerasShowSkyGroundStatueAndFog" 20
  "BikeBuild.TenThousandCyclesLeakNothing" 20
  "StartupDemo.QuitAndSigtermKeepTheNamedDemo" 18
  "StartupDemo.NamingThroughALinkLeavesTheOutsideFileAsItWas" 10
  "TrackFrame.LensFlareShowsOnTheSunAndNotBehindABlock" 21
  "TrackFrame.SkyBoxFacesMeetWithoutSeams" 22
  "RideRandom.FortyBikesUnderRandomControlsStayFiniteAndBounded" 15
  "RaceMenus.SeriesEventIsRecordedAndItsStandingsSurviveARestart" 15
  "WorldThreads.EveryThreadCountGivesTheCallingThreadsStatesTickForTick" 14
  "TestTrackRace.WarpRestartsARaceOnceAtItsEndWithTheLineupMovedOn" 13
  "StonebrookRaces.SixAmateursFinishThreeLaps" 12
  "StonebrookRobots.ABikeSentOffTheCourseAtTopSpeedNeverLeavesTheTerrain" 12
  "TrackLoadEnv.GzipBombsAcrossTheFolderShareOneBound" 12)
list(LENGTH skarvo_test_costs n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET skarvo_test_costs ${i} test)
  list(GET skarvo_test_costs ${j} cost)
  set_tests_properties("${test}" PROPERTIES COST ${cost})
endforeach()
