# Korean through typing mode with the real input methods, on a desktop where the user's own
# keyboard acts.
if(TARGET lark_gtk_target)
  add_test(NAME e2e.KoreanTypingFollowsTheInputMethodsHangulMode
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash "${CMAKE_CURRENT_SOURCE_DIR}/korean.sh"
    "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_gtk_target>" "$<TARGET_FILE:lark_qt_target>"
    "$<TARGET_FILE:lark_key_arrivals>")
  set_tests_properties(e2e.KoreanTypingFollowsTheInputMethodsHangulMode PROPERTIES LABELS e2e
  TIMEOUT 240 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
  # The daemons, the nested desktop, three windows and the program: more than one process's
  # share of the processors, or the median switch time measures the machine's load.
  PROCESSORS 2)
endif()
