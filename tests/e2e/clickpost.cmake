# Clicks posted into another program's plain X window: every press and release arrives, in
# order, at the cursor's point (the real program, a network namespace of its own).
add_test(NAME e2e.ClicksBackToBackReachAPlainXWindowEachPressThenItsRelease
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/in_netns.sh" bash "${CMAKE_CURRENT_LIST_DIR}/clickpost_xev.sh"
    "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.ClicksBackToBackReachAPlainXWindowEachPressThenItsRelease
  PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
