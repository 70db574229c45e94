# The interface under the user's own hands: the sidebar's edge, the monitor's rows, the skin
# try-on and the menus of the skin sheet and the role editor.
add_test(NAME e2e.TheSidebarTheMonitorTheTryOnAndTheMenusAnswerTheUsersHands
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash "${CMAKE_CURRENT_SOURCE_DIR}/ui2_desk.sh"
    "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.TheSidebarTheMonitorTheTryOnAndTheMenusAnswerTheUsersHands PROPERTIES
  LABELS e2e TIMEOUT 240 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
