# The interface on a desktop the user sits at: the user's own keys, the accessibility tree and
# the window list of a nested desktop.
add_test(NAME e2e.TheWindowsAnswerTheUsersKeysAndNameTheirButtons
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/ui_desktop.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.TheWindowsAnswerTheUsersKeysAndNameTheirButtons PROPERTIES
  LABELS e2e TIMEOUT 180 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
  RESOURCE_LOCK "port-58310;port-58300")

# Every window inside the available area of a small or scaled screen with a panel.
foreach(screen IN ITEMS "1366;768;1" "1920;1080;2" "1366;768;2")
  list(GET screen 0 width)
  list(GET screen 1 height)
  list(GET screen 2 scale)
  set(name e2e.EveryWindowOpensInsideTheAvailableArea.${width}x${height}.Scale${scale})
  add_test(NAME ${name}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/ui_fit.sh" "$<TARGET_FILE:larkspindle>"
      "$<TARGET_FILE:lark_xwindows>" ${width} ${height} ${scale})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" RESOURCE_LOCK "port-58310;port-58300")
endforeach()

# The gate's prompt stays out of a real taskbar (tint2) on every showing.
add_test(NAME e2e.ThePromptStaysOutOfTheTaskbarOnEveryShowing
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh"
    bash "${CMAKE_CURRENT_SOURCE_DIR}/ui_prompt_taskbar.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.ThePromptStaysOutOfTheTaskbarOnEveryShowing PROPERTIES
  LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The user's Tab reads a page in order; chosen, disabled and switched states show in both themes.
add_test(NAME e2e.TabReadsThePageAndStatesShowInBothThemes
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh"
    bash "${CMAKE_CURRENT_SOURCE_DIR}/ui_looks.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.TabReadsThePageAndStatesShowInBothThemes PROPERTIES
  LABELS e2e TIMEOUT 240 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The tray's popover stays inside the available area as cursors are added while it shows.
foreach(screen IN ITEMS "1366;768;1" "1366;768;2")
  list(GET screen 0 width)
  list(GET screen 1 height)
  list(GET screen 2 scale)
  set(name e2e.ThePopoverStaysInsideTheAvailableArea.${width}x${height}.Scale${scale})
  add_test(NAME ${name}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh"
      bash "${CMAKE_CURRENT_SOURCE_DIR}/ui_popover.sh" "$<TARGET_FILE:larkspindle>" ${width} ${height} ${scale})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 180
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endforeach()
