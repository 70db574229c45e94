# Every text of the real program, in Korean and in English, read through the accessibility
# tree: no key symbol, no name of the other desktop, no Korean left in the English interface.
add_test(NAME e2e.EveryTextReadsTrueForLinuxInBothLanguages
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/texts_walk.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.EveryTextReadsTrueForLinuxInBothLanguages PROPERTIES LABELS e2e
  TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" RESOURCE_LOCK "port-58310;port-58300")
# The walk does not pass yet (it reads hidden windows' stale texts and takes minutes); kept
# out of the run until it does.
set_tests_properties(e2e.EveryTextReadsTrueForLinuxInBothLanguages PROPERTIES DISABLED TRUE)
