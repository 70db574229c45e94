# Every text of the real program, in Korean and in English, read through the accessibility
# tree: no key symbol, no name of the other desktop, no Korean left in the English interface.
# About a minute and a half on a quiet machine, four under load; the time-out leaves room.
add_test(NAME e2e.EveryTextReadsTrueForLinuxInBothLanguages
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/texts_walk.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.EveryTextReadsTrueForLinuxInBothLanguages PROPERTIES LABELS e2e
  TIMEOUT 600 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" RESOURCE_LOCK "port-58310;port-58300")
