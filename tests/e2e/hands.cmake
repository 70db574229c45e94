# The real program under the user's own hands: an Xnest desktop inside Xvfb (nested_desktop.sh),
# where xdotool on the outer display is the user's mouse and keyboard.
foreach(case IN ITEMS summon block stopped taken)
  set(name_summon e2e.TheSummonedCursorFollowsTheUsersMouseAndClicksWithIt)
  set(name_block e2e.ABlockedProgramGetsNoClickThroughBeforeDuringOrAfterSummoning)
  set(name_stopped e2e.WithTheProgramStoppedTheUsersKeysReachTheirWindowAtOnce)
  set(name_taken e2e.AHotKeyTheDesktopHoldsIsLoggedAndMarkedOnTheShortcutTab)
  add_test(NAME ${name_${case}}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash "${CMAKE_CURRENT_SOURCE_DIR}/hands.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_qt_target>" ${case})
  set_tests_properties(${name_${case}} PROPERTIES LABELS e2e TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endforeach()
