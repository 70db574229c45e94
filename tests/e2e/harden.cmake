# The running program against hostile peers and hostile files. Each script runs in a network
# namespace of its own (the program binds its fixed ports there), so no port lock is needed.
# The sanitizer's quarantine of freed memory is kept small where resident memory is judged.
add_test(NAME e2e.HostilePeersNeitherStallNorCrowdOutOthers
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/hostile_peers.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.HostilePeersNeitherStallNorCrowdOutOthers PROPERTIES
  LABELS e2e TIMEOUT 180
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16")

add_test(NAME e2e.APairedPhoneFloodingKeysIsHeldToItsRate
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/phone_key_flood.sh" "$<TARGET_FILE:larkspindle>"
    "$<TARGET_FILE:lark_qt_target>")
set_tests_properties(e2e.APairedPhoneFloodingKeysIsHeldToItsRate PROPERTIES
  LABELS e2e TIMEOUT 180 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16")

add_test(NAME e2e.HostileFilesNeitherBlockNorKillAndStayPrivate
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/hostile_files.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.HostileFilesNeitherBlockNorKillAndStayPrivate PROPERTIES
  LABELS e2e TIMEOUT 240
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")

if(TARGET lark_gtk_target)
  add_test(NAME e2e.AnotherLocalUsersFilesAreNeitherFollowedNorTrusted
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
      "${CMAKE_CURRENT_SOURCE_DIR}/shared_machine.sh" "$<TARGET_FILE:larkspindle>"
      "$<TARGET_FILE:lark_gtk_target>")
  set_tests_properties(e2e.AnotherLocalUsersFilesAreNeitherFollowedNorTrusted PROPERTIES
    LABELS e2e TIMEOUT 180 SKIP_RETURN_CODE 77 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

  add_test(NAME e2e.ClicksOnItsOwnWindowOrAStoppedProgramAndManyAddressesHoldNobodyUp
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
      "${CMAKE_CURRENT_SOURCE_DIR}/click_stalls.sh" "$<TARGET_FILE:larkspindle>"
      "$<TARGET_FILE:lark_qt_target>" "$<TARGET_FILE:lark_gtk_target>")
  set_tests_properties(e2e.ClicksOnItsOwnWindowOrAStoppedProgramAndManyAddressesHoldNobodyUp
    PROPERTIES LABELS e2e TIMEOUT 180 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()

# The tray icon as a desktop whose tray lives on the session bus sees it: a cursor named in
# markup reaches that tray escaped.
add_test(NAME e2e.TheDesktopsTrayShowsACursorNamedInMarkupAsItsName
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/tray_tooltip.sh" "$<TARGET_FILE:larkspindle>"
    "$<TARGET_FILE:lark_fake_tray_host>")
set_tests_properties(e2e.TheDesktopsTrayShowsACursorNamedInMarkupAsItsName PROPERTIES
  LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
