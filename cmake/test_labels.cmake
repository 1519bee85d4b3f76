# The labels of the discovered GoogleTest cases (read by ctest, so an edit here needs no
# reconfigure):
# - `program`: the built program, zelvatrin-bursts or the engine library run end to end;
# - `unit`: everything else, code called in-process;
# - `slow` besides: cases of several seconds on two cores. `ctest -LE slow` (the quick
#   check) leaves them out; keep it within about a minute. They also start first: in a
#   build folder without ctest's record of earlier runs, one of them started last would
#   keep a core busy alone at the end of the run.
set(zelvatrin_program_tests "Program[A-Za-z]*\\.|^SharedLibraryTest\\.")
string(JOIN "|" zelvatrin_slow_tests
  "LateralCaTest\\.(LeavesCaFreePhotographsByteIdentical|CorrectsLensCaOnAPhotograph|CorrectsKnownLensCaAndLeavesItWhenOff|CorrectsTheDoubledMergeToo)"
  "SharedLibraryTest\\.DecodesOnSeveralThreadsByDefault"
  "DoubledEngine\\.ShuffledFramesMergeLikeShotOrderInEverySplit"
  "DoubledMotion\\.(StillBurstsShowNoMotionAtAnyNoiseAndMergeAsBefore|MovingObjectIsFilledFromTheFirstFrameWithoutGhost)"
  "OpenEngineProgram\\.FourLargeHostileFramesStayWithinMemory"
  "DoubledGains\\.(LargeFramesAreMeasuredAgainstTheFirstFramesMiddle|FlickerIsEvenedOutToTheStillBurstsQuality)"
  "BurstsProgram\\.AnInterruptStopsAfterTheCurrentBurst"
  "MotionMaskTest\\.StillBurstsShowNoMotionAtAnyNoise"
  "CompressedDng\\.TakesAtMostSeventyPercentOfTheUncompressedSizeOnAGeneratorScene"
  "HandheldEngine/HandheldBurstGain\\.IsSharperThanTheFirstFrameAlone/32Shots")

foreach(test IN LISTS zelvatrin_discovered_tests)
  if(test MATCHES "${zelvatrin_program_tests}")
    set(labels program)
  else()
    set(labels unit)
  endif()
  set(cost 1)
  if(test MATCHES "^(${zelvatrin_slow_tests})$")
    list(APPEND labels slow)
    set(cost 100)
  endif()
  set_tests_properties("${test}" PROPERTIES LABELS "${labels}" COST ${cost})
endforeach()
