# Focus that stays with the user, menus, the prompt, the keymap and overlays on top: the real
# program on real X servers, each test in a network namespace of its own (fixed ports).
set(lark_focus_dir "${CMAKE_CURRENT_LIST_DIR}")
function(lark_focus_test name script)
  add_test(NAME ${name}
    COMMAND bash "${lark_focus_dir}/in_netns.sh" bash "${lark_focus_dir}/${script}"
      "$<TARGET_FILE:larkspindle>" ${ARGN})
  # Leaks inside the system D-Bus and accessibility libraries are not ours to find here.
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endfunction()

lark_focus_test(e2e.TheKeymapIsTheOneBeforeAfterTermAndAfterKillAndAStart focus_keymap.sh
  "$<TARGET_FILE:lark_qt_target>")
lark_focus_test(e2e.APromptAboutAProgramThatEndedEndsAtOnce focus_gate.sh)
lark_focus_test(e2e.ALostDisplayEndsThroughTheCleanUp focus_display_lost.sh)
if(TARGET lark_gtk_target)
  lark_focus_test(e2e.TheUsersTypingStaysInItsWindowWhileAnAgentClicksAndPressesMenus
    focus_hands.sh "$<TARGET_FILE:lark_qt_target>" "$<TARGET_FILE:lark_gtk_target>")
endif()
