# The program in Wayland sessions, started as a desktop starts it: one compositor per script,
# each in a network namespace of its own for the program's fixed ports.
add_test(NAME e2e.WaylandSessionGoesThroughXWaylandAndRefusesWhatItCannotReach
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/wayland_session.sh" "$<TARGET_FILE:larkspindle>"
    "$<TARGET_FILE:lark_qt_target>")
set_tests_properties(e2e.WaylandSessionGoesThroughXWaylandAndRefusesWhatItCannotReach
  PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

add_test(NAME e2e.WestonPictureShowsCursorsAboveX11AndNativeWindows
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/wayland_picture.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.WestonPictureShowsCursorsAboveX11AndNativeWindows
  PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

add_test(NAME e2e.WaylandPlatformTakesNoKeysAndTheHotKeysSayWhatTheyReach
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/wayland_keyboard.sh" "$<TARGET_FILE:larkspindle>"
    "$<TARGET_FILE:lark_seat_keys>")
set_tests_properties(e2e.WaylandPlatformTakesNoKeysAndTheHotKeysSayWhatTheyReach
  PROPERTIES LABELS e2e TIMEOUT 180 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
