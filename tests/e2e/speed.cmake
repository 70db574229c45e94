# The program's speed on X11 without a stale answer: the real program on a real X server, in
# a network namespace of its own (fixed ports).
set(lark_speed_dir "${CMAKE_CURRENT_LIST_DIR}")
if(TARGET lark_xwindows)
  add_test(NAME e2e.AnAgentActionSeesWindowsOpenedMovedRaisedAndClosedJustBeforeIt
    COMMAND bash "${lark_speed_dir}/in_netns.sh" bash "${lark_speed_dir}/speed_fresh_windows.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_xwindows>" "$<TARGET_FILE:lark_qt_target>")
  set_tests_properties(e2e.AnAgentActionSeesWindowsOpenedMovedRaisedAndClosedJustBeforeIt
    PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
