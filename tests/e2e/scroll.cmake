# Scrolls into Qt and GTK 3 windows, which drop sent wheels: through their scroll bars, or
# refused as undelivered (the real program on a real X server, a network namespace of its own).
if(TARGET lark_gtk_target)
  add_test(NAME e2e.AScrollIntoQtOrGtkMovesItsScrollBarOrIsRefused
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/in_netns.sh" bash "${CMAKE_CURRENT_LIST_DIR}/scroll_toolkits.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_qt_target>" "$<TARGET_FILE:lark_gtk_target>")
  set_tests_properties(e2e.AScrollIntoQtOrGtkMovesItsScrollBarOrIsRefused
    PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
