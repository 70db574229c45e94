# The user's own keyboard on a nested desktop (see keypass.cmake): quick Ctrl+Alt chords, each
# J coming as the hold begins and the pointer is being detached; and keys let go while a hot
# key holds the keyboard, which must come up in the focused window, a hold modifier let go
# first ending the hold.
if(TARGET lark_key_typist)
  set(lark_keypass2_dir "${CMAKE_CURRENT_LIST_DIR}")
  foreach(case IN ITEMS chords releases)
    set(name_chords e2e.QuickCtrlAltChordsReachTheFocusedWindowAndTheHoldStillDetachesThePointer)
    set(name_releases e2e.KeysLetGoUnderAHotKeyComeUpInTheWindowAndEndTheHold)
    set(presses_chords 150)
    set(presses_releases 0)
    add_test(NAME ${name_${case}}
      COMMAND bash "${lark_keypass2_dir}/in_netns.sh" bash "${lark_keypass2_dir}/keypass.sh"
        "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_key_typist>" ${presses_${case}} ${case})
    set_tests_properties(${name_${case}}
      PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endforeach()
endif()
