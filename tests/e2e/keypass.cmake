# A Ctrl+Alt combination that is no hot key, typed by the user's own keyboard on a nested
# desktop while the program runs: every press reaches the focused window at once.
set(lark_keypass_dir "${CMAKE_CURRENT_LIST_DIR}")
if(TARGET lark_key_typist)
  add_test(NAME e2e.PassedCtrlAltKeysReachTheFocusedWindowAsTheyArePressed
    COMMAND bash "${lark_keypass_dir}/in_netns.sh" bash "${lark_keypass_dir}/keypass.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_key_typist>" 300)
  set_tests_properties(e2e.PassedCtrlAltKeysReachTheFocusedWindowAsTheyArePressed
    PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
