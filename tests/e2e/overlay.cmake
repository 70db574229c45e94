# The cursors' overlays on X11 as the running program moves them: the real program on a real
# X server, in a network namespace of its own (fixed ports).
set(lark_overlay_dir "${CMAKE_CURRENT_LIST_DIR}")
if(TARGET lark_xwindows)
  add_test(NAME e2e.AnAgentsCursorMovedInABurstStandsWhereTheLastMovePutIt
    COMMAND bash "${lark_overlay_dir}/in_netns.sh" bash "${lark_overlay_dir}/overlay_moves.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_xwindows>")
  set_tests_properties(e2e.AnAgentsCursorMovedInABurstStandsWhereTheLastMovePutIt
    PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
