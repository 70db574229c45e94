# Several agents on the real program on X11, each in a network namespace of its own (fixed
# ports): one agent's click that waits for its window holds up nobody else, and typing by key
# events arrives exactly in every toolkit.
set(lark_agents_dir "${CMAKE_CURRENT_LIST_DIR}")
add_test(NAME e2e.AnotherAgentsMovesGoOnWhileAClickWaitsForItsWindow
  COMMAND bash "${lark_agents_dir}/in_netns.sh" bash "${lark_agents_dir}/agents_beside_click.sh"
    "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.AnotherAgentsMovesGoOnWhileAClickWaitsForItsWindow
  PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
if(TARGET lark_gtk_target)
  add_test(NAME e2e.TypingByKeyEventsArrivesExactlyInGtkQtAndXterm
    COMMAND bash "${lark_agents_dir}/in_netns.sh" bash "${lark_agents_dir}/keytype.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_gtk_target>" "$<TARGET_FILE:lark_qt_target>")
  set_tests_properties(e2e.TypingByKeyEventsArrivesExactlyInGtkQtAndXterm
    PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
# A text into a window that stays stopped is answered undelivered once the typing gave up on
# it (the catch-up wait, 20 s), and the program still ends promptly.
if(TARGET lark_qt_target)
  add_test(NAME e2e.ATextIntoAStoppedWindowIsAnsweredUndelivered
    COMMAND bash "${lark_agents_dir}/in_netns.sh" bash "${lark_agents_dir}/keytype_stopped.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_qt_target>")
  set_tests_properties(e2e.ATextIntoAStoppedWindowIsAnsweredUndelivered
    PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
