# The screen lock ends a mode as the user presses a hot key (hands.sh, the user's own hands on
# a nested desktop; a login manager stand-in on a system bus of the test's own).
add_test(NAME e2e.AHotKeyPressedAsTheScreenLockEndsAModeStaysTheProgramsOwn
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash "${CMAKE_CURRENT_SOURCE_DIR}/hands.sh"
    "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_qt_target>" lock)
set_tests_properties(e2e.AHotKeyPressedAsTheScreenLockEndsAModeStaysTheProgramsOwn PROPERTIES
  LABELS e2e TIMEOUT 180 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# A second mouse's wheel notches beside its button changes, as the kernel frames its reports:
# a uinput mouse of the test's own in the test machine of vmrig.cmake (a boot of its own,
# about a minute and a half in all).
add_test(NAME e2e.ASecondMousesWheelNotchesBesideItsButtonsEachArriveOnceInATestMachine
  COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/vm/report_mouse.py" "$<TARGET_FILE:larkspindle>"
    "${CMAKE_CURRENT_SOURCE_DIR}" "$<TARGET_FILE:lark_report_mouse>")
set_tests_properties(e2e.ASecondMousesWheelNotchesBesideItsButtonsEachArriveOnceInATestMachine
  PROPERTIES LABELS e2e TIMEOUT 1500 COST 80000 RESOURCE_LOCK test-machine)
