# Mends from review, shown on the real program.

# An autostart entry the user switched off stays off, through a start and "--login on".
add_test(NAME e2e.AnAutostartEntryTheUserSwitchedOffStaysOff
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/autostart_choice.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.AnAutostartEntryTheUserSwitchedOffStaysOff PROPERTIES LABELS e2e
  TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# "Open at login" is written when the user chooses it (the setup guide's end, the settings'
# switch), not at the first start, and an entry whose copy moved or went is not shown as on.
add_test(NAME e2e.TheAutostartEntryIsWrittenWhenChosenAndFollowsTheCopy
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/login_choice.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.TheAutostartEntryIsWrittenWhenChosenAndFollowsTheCopy PROPERTIES
  LABELS e2e TIMEOUT 180 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The agent API's and the phone page's ports held by another process: the AI page and the
# phone window say so, with the reason. Its own namespaces, so the fixed ports are its own.
add_test(NAME e2e.PortsHeldByAnotherProcessAreToldWhereTheUserLooks
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/ports_taken.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.PortsHeldByAnotherProcessAreToldWhereTheUserLooks PROPERTIES
  LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# A read-only settings folder: the language chosen on the command line is told as not saved,
# once, and saved with the next change once the folder can be written. Its own namespaces.
add_test(NAME e2e.ASettingsWriteThatFailsIsToldOnceAndRetried
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/settings_write.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.ASettingsWriteThatFailsIsToldOnceAndRetried PROPERTIES LABELS e2e
  TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# Key files a full disk refused at start are written once there is room. Its own namespaces.
add_test(NAME e2e.KeyFilesAFullDiskRefusedAreWrittenOnceThereIsRoom
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/key_files_full_disk.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.KeyFilesAFullDiskRefusedAreWrittenOnceThereIsRoom PROPERTIES LABELS e2e
  TIMEOUT 60 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
