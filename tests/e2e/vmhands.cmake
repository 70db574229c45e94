# The user's own hands on real libinput devices, in the test machine of vmrig.cmake: the
# summoned cursor follows the user's relative USB mouse by the pointer's acceleration and
# clicks with it, the real pointer stays and is where it was when the cursor is sent back,
# and a blocked program stays blocked meanwhile. A boot of its own (about a minute), so it
# starts early and the rest runs beside it.
add_test(NAME e2e.TheSummonedCursorFollowsTheUsersRealMouseInATestMachine
  COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/vm/hands.py" "$<TARGET_FILE:larkspindle>"
    "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(e2e.TheSummonedCursorFollowsTheUsersRealMouseInATestMachine PROPERTIES
  LABELS e2e TIMEOUT 1500 COST 90000 RESOURCE_LOCK test-machine)
